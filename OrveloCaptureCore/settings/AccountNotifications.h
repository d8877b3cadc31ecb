#pragma once

#include <QString>

// Names of the sign-in notifications.
namespace AccountNotifications {

// In-process: the server bounced a call to its login page, or the extension host
// reported a refused proxied call. The signed-in gate signs out on it.
inline const QString authRejected = QStringLiteral("com.orvelo.capture.authRejected");

// Between processes: this computer signed out; a running extension host ends.
inline const QString loggedOut = QStringLiteral("com.orvelo.capture.loggedOut");

// Between processes: the host reports that a call it proxied was refused.
inline const QString proxyAuthRejected = QStringLiteral("com.orvelo.capture.proxyAuthRejected");

} // namespace AccountNotifications
