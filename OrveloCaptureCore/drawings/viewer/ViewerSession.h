#pragma once

#include <QString>
#include <QUrl>

// What of a sheet's links belongs to the connected server, so that the API key is sent
// there and nowhere else.
namespace ViewerSession {

// A path on the server: begins with "/" but not "//", holds no backslash, no space and
// no control or format character, and parses as a URL without scheme or host.
bool isSafeRelativePath(const QString &text);

// The explicit port, else 443 for https, 80 for http, -1 for other schemes.
int effectivePort(const QUrl &url);

// Both have a scheme and a host, and scheme, host (ignoring case) and effective port
// agree.
bool sameOrigin(const QUrl &a, const QUrl &b);

} // namespace ViewerSession
