#pragma once

#include "dailyreport/DcrRecords.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class OdooAPIClient;

// The daily report exchanges the sync engine makes with the server. Every call throws
// what the client's JSON call throws and retries nothing; which failures mean the
// server refused a record is the caller's decision. Arguments are taken by reference
// and copied before a call first suspends. Inside a coroutine, name a request before
// awaiting the call: GCC 12 destroys a temporary of an awaited full-expression twice.
class DcrAPI
{
public:
    virtual ~DcrAPI() = default;

    virtual QCoro::Task<DcrContextResponse> getDcrContext() = 0;
    // `date` is the day as "yyyy-MM-dd".
    virtual QCoro::Task<DcrTodayResponse> getDcrToday(qint64 siteId, const QString &date) = 0;
    virtual QCoro::Task<DcrTodayResponse> createDcrDetail(const DcrDetailCreateRequest &request) = 0;
    virtual QCoro::Task<DcrLineAddResponse> addDcrLine(const DcrLineAddRequest &request) = 0;
    virtual QCoro::Task<DcrLineUpdateResponse> updateDcrLine(const DcrLineUpdateRequest &request) = 0;
    virtual QCoro::Task<DcrPhotoUploadResponse> uploadDcrPhoto(const DcrPhotoUploadRequest &request) = 0;
};

// The exchanges over the connected server's REST client, which must outlive it.
class OdooDcrAPI : public DcrAPI
{
public:
    // When `serverUnchanged` is given and says false, a call throws
    // OdooError::notConfigured before sending: the client reads the server from the
    // settings at each call, and this API's records belong to the server it was made for.
    explicit OdooDcrAPI(OdooAPIClient &client, std::function<bool()> serverUnchanged = {})
        : m_client(client), m_serverUnchanged(std::move(serverUnchanged))
    {
    }

    // The today path with its query: the site id in decimal and the day as given.
    static QString todayPath(qint64 siteId, const QString &date);

    QCoro::Task<DcrContextResponse> getDcrContext() override;
    QCoro::Task<DcrTodayResponse> getDcrToday(qint64 siteId, const QString &date) override;
    QCoro::Task<DcrTodayResponse> createDcrDetail(const DcrDetailCreateRequest &request) override;
    QCoro::Task<DcrLineAddResponse> addDcrLine(const DcrLineAddRequest &request) override;
    QCoro::Task<DcrLineUpdateResponse> updateDcrLine(const DcrLineUpdateRequest &request) override;
    QCoro::Task<DcrPhotoUploadResponse> uploadDcrPhoto(const DcrPhotoUploadRequest &request) override;

private:
    OdooAPIClient &client() const;

    OdooAPIClient &m_client;
    std::function<bool()> m_serverUnchanged;
};
