#pragma once

#include "dailyreport/DcrStore.h"
#include "foundation/SerialExecutor.h"

#include <exception>
#include <functional>
#include <memory>

#include <QHash>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class DcrAPI;

// Brings one server's report store and that server together. A pass refreshes the
// cached sites and categories when they are older than four hours, then sends pending
// reports, new lines, line edits and photos, in that order and one at a time, and
// writes the server's ids or refusals back. What the server refuses is marked "error"
// and the pass goes on; any other failure ends the pass and stays pending for the next.
//
// Passes and today loads run one at a time, in the order asked. GUI thread only. The
// engine must outlive its running work: see isBusy() and becameIdle().
class DcrSyncEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    // Seconds after which the cached sites and categories are fetched again.
    static constexpr double refDataMaxAge = 14400;

    // `api` and `store` must outlive the engine. `isOnline` is asked before a pass and
    // before a today load.
    DcrSyncEngine(DcrAPI &api, DcrStore &store, std::function<bool()> isOnline,
                  QObject *parent = nullptr);
    ~DcrSyncEngine() override;

    bool isSyncing() const { return m_isSyncing; }
    // What ended the last pass, as a user reads it; empty after a pass without error.
    QString lastError() const;
    std::exception_ptr lastErrorValue() const { return m_lastError; }
    // A pass or a today load runs or waits.
    bool isBusy() const { return m_isSyncing || m_work.pendingCount() > 0; }

    DcrStore &store() { return m_store; }

    // One pass. Returns at once, doing nothing, while a pass runs or when offline.
    // Never throws.
    QCoro::Task<> sync();

    // The report to show for that site and day ("yyyy-MM-dd"): online, the server's
    // (stored under the local id when one exists, with its lines merged in); offline or
    // when the server cannot answer, the stored one, else a new local draft. Throws
    // only what the store throws.
    QCoro::Task<LocalDcrDetail> loadOrCreateToday(qint64 siteId, const QString &date);

    // Brings the server's lines of one report into the store: the server wins only
    // over lines with nothing unsent. Throws what the store throws.
    void mergeServerLines(const QList<DcrLineDTO> &serverLines, const QString &detailLocalId);

    // Sends a refused photo again on the next pass. Throws what the store throws.
    void retryPhoto(const QString &localId);
    // Whether a pass is sending that photo now: its answer is still to come.
    bool isSendingPhoto(const QString &localId) const { return m_photoInFlight == localId; }

    // Files a refused report again on the next pass. Throws what the store throws.
    void retryDetail(const QString &localId);
    // What the server said when it refused to file the report, as it said it; empty
    // when it has not refused it since this engine was made.
    QString detailRefusal(const QString &localId) const { return m_refusals.value(localId); }

    // Whether the server refused the content (marked "error", not sent again): a 4xx
    // status other than 401, 408 and 429, with or without an error text, or a server
    // error text that came without a status.
    static bool isRefusal(const std::exception_ptr &error);
    // By the path's extension, case ignored; "application/octet-stream" when unknown.
    static QString photoMimetype(const QString &path);

Q_SIGNALS:
    void isSyncingChanged(bool syncing);
    void lastErrorChanged();
    // A pass or today load ended and nothing else runs or waits.
    void becameIdle();
    // A photo upload was sent or answered (see isSendingPhoto()).
    void photoInFlightChanged();

private:
    QCoro::Task<> runPass();
    QCoro::Task<LocalDcrDetail> today(qint64 siteId, QString date);
    QCoro::Task<> refreshRefDataIfNeeded();
    QCoro::Task<> pushPendingDetails();
    QCoro::Task<> pushPendingLines();
    QCoro::Task<> pushPendingLineUpdates();
    QCoro::Task<> uploadPendingPhotos();
    void setSyncing(bool syncing);
    void setLastError(std::exception_ptr error);
    void notifyIfIdle();
    void setPhotoInFlight(const QString &localId);

    DcrAPI &m_api;
    DcrStore &m_store;
    std::function<bool()> m_isOnline;
    bool m_isSyncing = false;
    std::exception_ptr m_lastError;
    QString m_photoInFlight;
    QHash<QString, QString> m_refusals;
    SerialExecutor m_work;
};
