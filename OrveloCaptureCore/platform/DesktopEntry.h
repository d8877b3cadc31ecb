#pragma once

#include <QString>

// The freedesktop files that make the desktop know this application: its launcher
// entry (with the "orvelo-desktop" link scheme and our document types), the MIME
// definitions of ".orvcap" and ".orvtour", and the autostart entry used for
// "launch at login". All per user, under $XDG_DATA_HOME and $XDG_CONFIG_HOME.
namespace DesktopEntry {

inline const QString applicationId = QStringLiteral("com.orvelo.capture");
inline const QString captureMimeType = QStringLiteral("application/x-orvcap");
inline const QString tourMimeType = QStringLiteral("application/x-orvtour");
inline const QString linkScheme = QStringLiteral("orvelo-desktop");

// The launcher entry's text for `executable`.
QString launcherEntry(const QString &executable);
// The shared-mime-info package describing our two document types.
QString mimePackage();

QString launcherPath();    // $XDG_DATA_HOME/applications/com.orvelo.capture.desktop
QString mimePackagePath(); // $XDG_DATA_HOME/mime/packages/com.orvelo.capture.xml
QString autostartPath();   // $XDG_CONFIG_HOME/autostart/com.orvelo.capture.desktop

// Writes the launcher entry and MIME package when missing or different (a moved
// executable rewrites them), then refreshes the desktop's caches and makes us the
// handler of the link scheme. Returns false when a file could not be written.
bool installForCurrentUser(const QString &executable);

// The autostart entry: present and not disabled means the application starts at
// login.
bool isAutostartEnabled();
bool enableAutostart(const QString &executable);
bool disableAutostart();

} // namespace DesktopEntry
