#pragma once

#include <QStringList>

// The one executable runs as the tray application, or headless as the browser
// extension's native-messaging host when a browser starts it. Browsers pass the
// extension's origin (or, on some platforms, a parent window handle) as an argument.
enum class LaunchRole { Gui, NativeMessagingHost };

// Looks at every argument, the executable path included; plain case-sensitive
// prefix tests.
LaunchRole launchRoleFor(const QStringList &arguments);
