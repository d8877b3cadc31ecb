#pragma once

#include <QString>

#include <optional>

// Where the extension's host may hand over a recorded SOP: a folder directly inside
// "<tours root>/incoming", owned by this user.
namespace PushDirLocation {

QString incomingDirectory();

// The resolved path of `path` when it names such a folder: `path` itself is not a
// symbolic link, and resolved it is a folder owned by this user whose parent is the
// resolved incoming folder. Otherwise nothing, with the reason in `why`.
std::optional<QString> verified(const QString &path, QString *why = nullptr);

} // namespace PushDirLocation
