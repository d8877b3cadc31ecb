#include "dailyreport/DcrSyncEngine.h"

#include "dailyreport/DcrAPI.h"

DcrSyncEngine::DcrSyncEngine(DcrAPI &api, DcrStore &store, std::function<bool()> isOnline,
                             QObject *parent)
    : QObject(parent), m_api(api), m_store(store), m_isOnline(std::move(isOnline))
{
}

DcrSyncEngine::~DcrSyncEngine() = default;

QString DcrSyncEngine::lastError() const
{
    return {};
}

QCoro::Task<> DcrSyncEngine::sync()
{
    co_return;
}

QCoro::Task<LocalDcrDetail> DcrSyncEngine::loadOrCreateToday(qint64, const QString &)
{
    co_return LocalDcrDetail{};
}

void DcrSyncEngine::mergeServerLines(const QList<DcrLineDTO> &, const QString &) {}

void DcrSyncEngine::retryPhoto(const QString &) {}

bool DcrSyncEngine::isRefusal(const std::exception_ptr &)
{
    return false;
}

QString DcrSyncEngine::photoMimetype(const QString &)
{
    return {};
}
