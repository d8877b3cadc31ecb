#pragma once

#include <QString>

class UserDefaults;

// The native-messaging manifest "com.orvelo.capture.json" that lets Chromium-family
// browsers start this executable for the companion extension. Written by the GUI at
// every set-up and when the user pairs or unpairs an extension; never by the host.
namespace HostManifest {

inline const QString hostName = QStringLiteral("com.orvelo.capture");
inline const QString fileName = QStringLiteral("com.orvelo.capture.json");

// Writes or refreshes the manifest in "NativeMessagingHosts" of the user-data folder,
// under `configHome` ($XDG_CONFIG_HOME), of every known browser (BrowserDetection's
// table) that has that folder or an installed desktop entry. An identical manifest is
// left alone. `executablePath` empty: LaunchableExecutable::path().
void installIfNeeded(UserDefaults &defaults, const QString &configHome, const QString &executablePath = {});

} // namespace HostManifest
