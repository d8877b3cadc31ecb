#pragma once

#include "api/ActivityRecords.h"
#include "api/ScreenshotUploadRecords.h"
#include "foundation/SerialExecutor.h"
#include "tracking/PendingDataStore.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

#include <qcoro/qcorotask.h>

class Clock;
class NotificationCenter;
class OdooAPIClient;
class QNetworkAccessManager;
class SettingsStore;

// The offline queue of time tracking: keeps tracking screenshots and application
// spans in files and uploads them on a fixed period, removing each screenshot and
// each batch of activities from its file right after the server accepted it, and
// keeping the rest, in order, for the next pass. Whatever a pass could not send is
// tried again at every later pass, also after a restart.
//
// Entries belong to the connection (server, database, user) they were queued under
// and are uploaded only while it is the current one.
//
// Main thread; one pass of each kind at a time.
class SyncEngine : public QObject
{
    Q_OBJECT
public:
    static constexpr int activityBatchSize = 50;

    // `folder`: the queue folder, by default "com.orvelo.capture/pending" under
    // $XDG_DATA_HOME.
    SyncEngine(SettingsStore &settings, NotificationCenter &notifications, QNetworkAccessManager *network,
               Clock &clock, QString folder = defaultFolder(), QObject *parent = nullptr);
    ~SyncEngine() override;

    static QString defaultFolder();
    PendingDataStore &store() { return m_store; }
    OdooAPIClient &api() { return *m_api; }

    // Appends to the queue of the current connection.
    void queueScreenshot(const ScreenshotUploadRequest &request);
    void queueActivity(const ActivityEntry &entry);

    // Replaces a running loop with one that sleeps `interval` and then runs an
    // activity pass and a screenshot pass, again and again.
    void startPeriodicSync(std::chrono::seconds interval);
    bool isSyncing() const;
    // Ends the loop, waits for a pass of it still under way, then runs one activity
    // pass and one screenshot pass.
    QCoro::Task<> stopPeriodicSync();

    // One upload pass each; a pass of the same kind that runs already is waited for.
    QCoro::Task<> syncActivities();
    QCoro::Task<> syncScreenshots();

private:
    QCoro::Task<> loop(std::chrono::seconds interval, std::stop_token stop);
    QCoro::Task<> activityPass();
    QCoro::Task<> screenshotPass();
    // The connection whose queue a pass may upload now, after bringing back its held
    // queue; nothing while no connection is configured or the queue is another's.
    std::optional<QueueOwner> ownerToUpload();
    // Removes what a pass sent from the queue of `owner`, wherever it is now.
    void removeSentActivities(const QueueOwner &owner, const QList<ActivityEntry> &sent);
    void removeSentScreenshots(const QueueOwner &owner, const QList<ScreenshotUploadRequest> &sent);
    std::optional<QueueOwner> currentOwner() const;

    SettingsStore &m_settings;
    Clock &m_clock;
    std::unique_ptr<OdooAPIClient> m_api;
    PendingDataStore m_store;
    // Shared with the passes, so that a pass ending after the engine still finds its
    // executor.
    std::shared_ptr<SerialExecutor> m_activityPasses = std::make_shared<SerialExecutor>();
    std::shared_ptr<SerialExecutor> m_screenshotPasses = std::make_shared<SerialExecutor>();
    std::stop_source m_loop;
    bool m_looping = false;
};
