#include "dailyreport/DcrAPI.h"

#include "api/OdooAPIClient.h"
#include "api/OdooError.h"

namespace {

QString dcrPath(const char *tail)
{
    return QStringLiteral("/api/v1/orvelo_capture/daily_report/") + QString::fromLatin1(tail);
}

} // namespace

QString OdooDcrAPI::todayPath(qint64 siteId, const QString &date)
{
    return OdooAPIClient::pathWithQuery(dcrPath("today"),
                                        {{QStringLiteral("site_id"), QString::number(siteId)},
                                         {QStringLiteral("date"), date}});
}

OdooAPIClient &OdooDcrAPI::client() const
{
    if (m_serverUnchanged && !m_serverUnchanged())
        throw OdooError::notConfigured();
    return m_client;
}

// The client copies path and body before it first suspends, so these calls hand its
// task straight back without awaiting it.

QCoro::Task<DcrContextResponse> OdooDcrAPI::getDcrContext()
{
    return client().request<DcrContextResponse>(dcrPath("context"), "GET");
}

QCoro::Task<DcrTodayResponse> OdooDcrAPI::getDcrToday(qint64 siteId, const QString &date)
{
    return client().request<DcrTodayResponse>(todayPath(siteId, date), "GET");
}

QCoro::Task<DcrTodayResponse> OdooDcrAPI::createDcrDetail(const DcrDetailCreateRequest &request)
{
    return client().request<DcrTodayResponse>(dcrPath("detail/create"), "POST", request);
}

QCoro::Task<DcrLineAddResponse> OdooDcrAPI::addDcrLine(const DcrLineAddRequest &request)
{
    return client().request<DcrLineAddResponse>(dcrPath("line/add"), "POST", request);
}

QCoro::Task<DcrLineUpdateResponse> OdooDcrAPI::updateDcrLine(const DcrLineUpdateRequest &request)
{
    return client().request<DcrLineUpdateResponse>(dcrPath("line/update"), "POST", request);
}

QCoro::Task<DcrPhotoUploadResponse> OdooDcrAPI::uploadDcrPhoto(const DcrPhotoUploadRequest &request)
{
    return client().request<DcrPhotoUploadResponse>(dcrPath("photo"), "POST", request);
}
