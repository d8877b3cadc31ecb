#include "account/ConnectLink.h"

#include "BuildSettings.h"
#include "api/OdooAPIClient.h"

#include <QUrlQuery>

namespace ConnectLink {

namespace {
const QString scheme = QStringLiteral("orvelo-desktop");
const QString connectHost = QStringLiteral("connect");
const QString serverItem = QStringLiteral("server");
} // namespace

QStringList allowedDomains()
{
    QStringList domains;
    const QStringList configured =
        QString::fromUtf8(BuildSettings::allowedServerDomains).split(u';', Qt::SkipEmptyParts);
    for (const QString &domain : configured) {
        const QString cleaned = domain.trimmed().toLower();
        if (!cleaned.isEmpty())
            domains.append(cleaned);
    }
    return domains;
}

std::optional<QUrl> link(const QString &server)
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(connectHost);
    QUrlQuery query;
    query.addQueryItem(serverItem, QString::fromLatin1(QUrl::toPercentEncoding(server)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QString> server(const QUrl &url)
{
    return server(url, allowedDomains());
}

std::optional<QString> server(const QUrl &url, const QStringList &domains)
{
    if (url.scheme().toLower() != scheme || url.host().toLower() != connectHost)
        return std::nullopt;
    const QList<std::pair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &[name, value] : items) {
        if (name != serverItem)
            continue;
        if (value.isEmpty())
            return std::nullopt;
        const QString normalized = OdooAPIClient::normalizeServerURL(value);
        if (!isAllowed(normalized, domains))
            return std::nullopt;
        return normalized;
    }
    return std::nullopt;
}

bool isAllowed(const QString &server)
{
    return isAllowed(server, allowedDomains());
}

bool isAllowed(const QString &server, const QStringList &domains)
{
    const QUrl url(server, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || !url.path().isEmpty() ||
        url.hasQuery() || url.hasFragment())
        return false;

    if (host == u"localhost" || host == u"127.0.0.1")
        return scheme == u"http" || scheme == u"https";

    if (scheme != u"https" || (url.port() != -1 && url.port() != 443))
        return false;
    for (const QString &domain : domains) {
        const QString allowed = domain.toLower();
        if (!allowed.isEmpty() && (host == allowed || host.endsWith(u'.' + allowed)))
            return true;
    }
    return false;
}

bool sameServer(const QString &a, const QString &b)
{
    const QString first = OdooAPIClient::normalizeServerURL(a).toLower();
    const QString second = OdooAPIClient::normalizeServerURL(b).toLower();
    return !first.isEmpty() && first == second;
}

} // namespace ConnectLink
