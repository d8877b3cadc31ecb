#pragma once

#include "mainwindow/MainWindowTracking.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include <qcoro/qcorotask.h>

class ActiveApplicationSource;
class ActivityMonitor;
class Clock;
class DistributedNotificationCenter;
class ForegroundAppTracker;
class InputEventSource;
class NetworkMonitor;
class NotificationCenter;
class PermissionProbe;
class QNetworkAccessManager;
class ScreenCapture;
class ScreenCaptureManager;
class SettingsStore;
class SyncEngine;
class TrackingState;

// Time tracking as the GUI instance runs it: the timer model, the input and
// foreground-application monitors, the periodic screenshots and the offline queue,
// one each for the life of the process. Runs the screenshots and the uploads exactly
// while a session started here runs, keeps the timer in step with the server every
// 30 seconds and when the extension changed it, and uploads what is queued once more
// at the end of a session and before the process quits. Main thread.
class TrackingServices : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds reconcileInterval{30};

    struct Dependencies
    {
        SettingsStore *settings = nullptr;
        NotificationCenter *notifications = nullptr;
        // Where the extension host says it changed the timer; may be null.
        DistributedNotificationCenter *distributed = nullptr;
        QNetworkAccessManager *network = nullptr;
        Clock *clock = nullptr;
        // Null: the system's.
        PermissionProbe *permissions = nullptr;
        // The screen of the periodic screenshots, made on first use; empty: X11's.
        std::function<std::shared_ptr<ScreenCapture>()> screen;
        // Records a launch step.
        std::function<void(const QString &)> note;
    };

    explicit TrackingServices(Dependencies dependencies, QObject *parent = nullptr);
    ~TrackingServices() override;

    // The foreground tracker, then the activity monitor; at GUI set-up, before the
    // hotkeys.
    void startInputMonitoring();
    // Session observation, then the reconcile loop; the first task after set-up. From
    // then on what is queued is also sent whenever the connection becomes current
    // (sign-in, a keyring unlocked later) and after every session that ends.
    void startSessionServices();
    // What is queued is sent when the network comes back.
    void uploadWhenNetworkReturns(NetworkMonitor &monitor);
    // Before the process ends: stops the monitors (closing the last application span)
    // and the screenshots, then one activity pass and one screenshot pass.
    QCoro::Task<> finishBeforeQuit();

    // The timer pill's view of the timer.
    MainWindowTracking mainWindowTracking();

    TrackingState &state() const { return *m_state; }
    ActivityMonitor &activityMonitor() const { return *m_monitor; }
    ForegroundAppTracker &appTracker() const { return *m_tracker; }
    ScreenCaptureManager &screenCapture() const { return *m_capture; }
    SyncEngine &syncEngine() const { return *m_sync; }
    InputEventSource &inputSource() const { return *m_input; }
    // The session the screenshots and uploads run for, while they run.
    std::optional<qint64> servicesSession() const { return m_servicesSession; }

private:
    void scheduleEvaluation();
    void evaluateSessionState();
    void startBackgroundServices(qint64 sessionId);
    QCoro::Task<> stopBackgroundServices();
    // One activity pass and one screenshot pass on the next turn; requests that come
    // together make one.
    void scheduleUpload();
    QCoro::Task<> uploadQueued();
    QCoro::Task<> reconcileLoop(std::stop_token stop);
    void note(const QString &step);

    Dependencies m_deps;
    std::unique_ptr<PermissionProbe> m_ownPermissions;
    std::unique_ptr<InputEventSource> m_input;
    std::unique_ptr<ActiveApplicationSource> m_applications;
    std::unique_ptr<TrackingState> m_state;
    std::unique_ptr<ActivityMonitor> m_monitor;
    std::unique_ptr<ForegroundAppTracker> m_tracker;
    std::unique_ptr<SyncEngine> m_sync;
    std::unique_ptr<ScreenCaptureManager> m_capture;
    std::optional<qint64> m_servicesSession;
    bool m_evaluated = false;
    bool m_evaluationPending = false;
    bool m_wasTracking = false;
    bool m_uploadPending = false;
    bool m_sessionServicesStarted = false;
    std::stop_source m_reconcile;
};
