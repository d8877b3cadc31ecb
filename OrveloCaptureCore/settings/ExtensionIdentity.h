#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class UserDefaults;

// Which companion browser extension counts as the application's own: the published
// build, plus one the user paired by hand in the settings (a self-installed build).
// Read afresh on every call, so a pairing made in another process applies at once.
namespace ExtensionIdentity {

// The id the browser gives the published extension (32 letters a to p).
inline const QString builtInId = QStringLiteral("kplbmadgfljmppdpfafmfmdkijpinjhh");

// "chrome_extension_id" without surrounding spaces and tabs (line breaks stay).
QString overrideId(const UserDefaults &defaults);

// [builtIn, override] when the trimmed override is non-empty and differs from
// builtIn; otherwise [builtIn].
QStringList effectiveIds(const QString &builtIn, const QString &override);

// "chrome-extension://<id>/" for each id, in order.
QStringList allowedOrigins(const QStringList &ids);

// The extension that started this process: the id of the first argument beginning
// with "chrome-extension://", up to the next "/"; nothing when there is none or it is
// empty. Firefox's "moz-extension://" yields nothing, so such a caller is never paired.
std::optional<QString> connectingExtensionId(const QStringList &arguments);

// Whether `id` is one of the effective ids of the built-in id and the current override.
bool isPaired(const std::optional<QString> &id, const UserDefaults &defaults);

} // namespace ExtensionIdentity
