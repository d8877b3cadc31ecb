#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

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

// Where a downloaded file goes in `folder`: the last component of `suggestedName` with
// ":" as "-", trimmed, "download" in front when empty or hidden; while `exists` says a
// path is taken, " (2)", " (3)" and so on before the extension. A name that still is not
// one plain file name (NUL, too long) becomes "download".
QString downloadURL(const QString &folder, const QString &suggestedName,
                    const std::function<bool(const QString &path)> &exists);

// The file name an answer proposes: "filename*" (UTF-8 or ISO-8859-1, percent-encoded),
// then "filename" of its Content-Disposition, else the URL's last path component, else
// "export.pdf".
QString suggestedFilename(const QByteArray &contentDisposition, const QUrl &url);

} // namespace ViewerSession
