#include "tours/TourServerMatch.h"

#include "api/OdooAPIClient.h"
#include "tours/TourLocalMetadata.h"

#include <QUrl>

namespace {

QString hostOf(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() ? url.host() : QString();
}

} // namespace

TourServerMatch::TourServerMatch(const QString &serverAddress, const QString &database)
{
    QString address = OdooAPIClient::normalizeServerURL(serverAddress);
    while (address.endsWith(u'/'))
        address.chop(1);
    m_identity = address + u'|' + database;
    m_host = hostOf(address);
}

bool TourServerMatch::owns(const TourLocalMetadata &tour) const
{
    return owns(tour.url, tour.odooTourServer);
}

bool TourServerMatch::owns(const QString &url, const std::optional<QString> &odooTourServer) const
{
    // An empty name can match no server; such a tour is judged like one without.
    if (odooTourServer && !odooTourServer->isEmpty())
        return *odooTourServer == m_identity;
    const QString tourHost = hostOf(url);
    return tourHost.isEmpty() || tourHost.compare(m_host, Qt::CaseInsensitive) == 0;
}
