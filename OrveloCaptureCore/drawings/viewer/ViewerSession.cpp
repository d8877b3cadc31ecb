#include "drawings/viewer/ViewerSession.h"

#include "api/OdooAPIClient.h"

namespace ViewerSession {

bool isSafeRelativePath(const QString &text)
{
    if (!text.startsWith(u'/') || text.startsWith(u"//"))
        return false;
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (c == u'\\' || c == u' ' || category == QChar::Other_Control ||
            category == QChar::Other_Format)
            return false;
    }
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme().isEmpty() && url.host().isEmpty();
}

int effectivePort(const QUrl &url)
{
    if (url.port() != -1)
        return url.port();
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return 443;
    if (scheme == u"http")
        return 80;
    return -1;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto complete = [](const QUrl &url) {
        return !url.scheme().isEmpty() && !url.host().isEmpty();
    };
    return complete(a) && complete(b) && OdooAPIClient::isSameOrigin(a, b);
}

} // namespace ViewerSession
