#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// True when `name` can be used as exactly one file or folder name inside a folder:
// not empty, not "." or "..", no "/" or NUL, at most 255 bytes in UTF-8.
// Ids and names that arrive from outside pass this before they name a file.
bool isSafePathComponent(QStringView name);

// The absolute, cleaned path of `relative` inside `folder`, or nothing when it would
// leave the folder (through "..", an absolute path, or a symbolic link that points
// outside). The folder itself does not count as inside.
std::optional<QString> resolveInside(const QString &folder, const QString &relative);
