// Server addresses: the canonical form of a typed address, the address of an
// endpoint, and the origin rule for redirects.
#include "api/OdooAPIClient.h"
#include "api/OdooError.h"

#include <QStringList>

namespace {

// The suffixes of the server's web client that users paste along with the address,
// tested in this order after each removal.
const QString webSuffixes[] = {
    QStringLiteral("/web/login"),
    QStringLiteral("/web/database/manager"),
    QStringLiteral("/web/database/selector"),
    QStringLiteral("/web"),
    QStringLiteral("/odoo"),
};

void chopTrailingSlashes(QString &text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
}

bool isPortSuffix(QStringView rest)
{
    if (rest.isEmpty())
        return true;
    if (rest.front() != u':')
        return false;
    for (const QChar c : rest.mid(1)) {
        if (!c.isDigit() || c.unicode() > 0x7f)
            return false;
    }
    return true;
}

bool isLoopbackIPv4(QStringView host)
{
    const QList<QStringView> parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return parts.front().toInt() == 127;
}

// Whether the host of a scheme-less address is this computer itself: exactly
// "localhost", an address in 127.0.0.0/8 or [::1], with an optional port. Only
// those get plain "http://"; a name that merely begins like one
// ("localhost.example.com") is a remote host and gets "https://".
bool namesThisComputer(QStringView hostPart)
{
    const qsizetype end = [&] {
        const qsizetype query = hostPart.indexOf(u'?');
        const qsizetype fragment = hostPart.indexOf(u'#');
        if (query < 0)
            return fragment < 0 ? hostPart.size() : fragment;
        return fragment < 0 ? query : std::min(query, fragment);
    }();
    QStringView authority = hostPart.left(end);
    authority = authority.mid(authority.lastIndexOf(u'@') + 1);

    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        return close > 0 && authority.mid(1, close - 1) == u"::1" &&
               isPortSuffix(authority.mid(close + 1));
    }
    const qsizetype colon = authority.indexOf(u':');
    const QStringView host = colon < 0 ? authority : authority.left(colon);
    if (colon >= 0 && !isPortSuffix(authority.mid(colon)))
        return false;
    return host == u"localhost" || isLoopbackIPv4(host);
}

int defaultPort(const QString &scheme)
{
    if (scheme == u"http")
        return 80;
    if (scheme == u"https")
        return 443;
    return -1;
}

QString encodedQueryItem(const QString &key, const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'=' +
           QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

QString OdooAPIClient::normalizeServerURL(const QString &raw)
{
    QString text = raw.trimmed();
    if (text.isEmpty())
        return {};
    if (!text.startsWith(u"http://") && !text.startsWith(u"https://")) {
        const QStringList pieces = text.split(u'/', Qt::SkipEmptyParts);
        const QString hostPart = pieces.isEmpty() ? text : pieces.first();
        text.prepend(namesThisComputer(hostPart) ? QStringLiteral("http://")
                                                 : QStringLiteral("https://"));
    }
    chopTrailingSlashes(text);
    bool removed = true;
    while (removed) {
        removed = false;
        for (const QString &suffix : webSuffixes) {
            if (text.endsWith(suffix)) {
                text.chop(suffix.size());
                chopTrailingSlashes(text);
                removed = true;
                break;
            }
        }
    }
    return text;
}

bool OdooAPIClient::isLoginBounce(const QUrl &finalAddress)
{
    return !finalAddress.isEmpty() && finalAddress.path().startsWith(u"/web/login");
}

QString OdooAPIClient::trimmedOfSlashes(const QString &serverAddress)
{
    qsizetype start = 0;
    qsizetype end = serverAddress.size();
    while (start < end && serverAddress[start] == u'/')
        ++start;
    while (end > start && serverAddress[end - 1] == u'/')
        --end;
    return serverAddress.mid(start, end - start);
}

QUrl OdooAPIClient::endpointURL(const QString &serverAddress, const QString &database,
                                const QString &path)
{
    QString text = trimmedOfSlashes(serverAddress) + path;
    if (!database.isEmpty()) {
        text += path.contains(u'?') ? u'&' : u'?';
        text += encodedQueryItem(QStringLiteral("db"), database);
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        throw OdooError::invalidURL();
    return url;
}

QString OdooAPIClient::pathWithQuery(const QString &path,
                                     const QList<std::pair<QString, QString>> &items)
{
    QString result = path;
    for (const auto &[key, value] : items) {
        result += result.contains(u'?') ? u'&' : u'?';
        result += encodedQueryItem(key, value);
    }
    return result;
}

bool OdooAPIClient::isSameOrigin(const QUrl &from, const QUrl &to)
{
    const QString scheme = from.scheme().toLower();
    return scheme == to.scheme().toLower() &&
           from.host().compare(to.host(), Qt::CaseInsensitive) == 0 &&
           from.port(defaultPort(scheme)) == to.port(defaultPort(scheme));
}
