#include "app/TrackingServices.h"

#include "api/NetworkMonitor.h"
#include "api/OdooAPIClient.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Clock.h"
#include "platform/ActiveApplicationSource.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/InputEventSource.h"
#include "platform/PermissionProbe.h"
#include "platform/ScreenCapture.h"
#include "settings/SettingsStore.h"
#include "tracking/ActivityMonitor.h"
#include "tracking/ForegroundAppTracker.h"
#include "tracking/IdleView.h"
#include "tracking/ScreenCaptureManager.h"
#include "tracking/SyncEngine.h"
#include "tracking/TrackingState.h"
#include "tracking/TrackingView.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSession, "com.orvelo.capture.AppDelegate")

TrackingServices::TrackingServices(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    if (!m_deps.permissions) {
        m_ownPermissions = makeSystemPermissionProbe();
        m_deps.permissions = m_ownPermissions.get();
    }
    std::function<std::shared_ptr<ScreenCapture>()> screen = m_deps.screen;
    if (!screen)
        screen = [] { return makeX11ScreenCapture(); };

    Clock &clock = *m_deps.clock;
    m_input = makeX11InputEventSource();
    m_applications = makeX11ActiveApplicationSource();
    m_state = std::make_unique<TrackingState>(
        std::make_unique<OdooAPIClient>(*m_deps.settings, *m_deps.notifications, m_deps.network), clock,
        m_deps.distributed);
    m_monitor = std::make_unique<ActivityMonitor>(*m_input, clock);
    m_tracker = std::make_unique<ForegroundAppTracker>(*m_applications, clock);
    m_sync = std::make_unique<SyncEngine>(*m_deps.settings, *m_deps.notifications, m_deps.network, clock);
    m_capture = std::make_unique<ScreenCaptureManager>(std::move(screen), *m_deps.settings, clock);
    m_tracker->setSpanSink([sync = m_sync.get()](const ActivityEntry &entry) { sync->queueActivity(entry); });
}

TrackingServices::~TrackingServices()
{
    m_reconcile.request_stop();
    m_capture->stopPeriodicCapture();
    m_monitor->stop();
    m_tracker->stop();
}

void TrackingServices::note(const QString &step)
{
    if (m_deps.note)
        m_deps.note(step);
}

void TrackingServices::startInputMonitoring()
{
    m_tracker->start();
    note(QStringLiteral("foreground app tracker"));
    // X11 lets every client read the input, so there is no access to wait for and
    // nothing to retry when the application becomes active.
    m_monitor->start();
    note(QStringLiteral("activity monitor"));
}

void TrackingServices::startSessionServices()
{
    if (m_sessionServicesStarted)
        return;
    m_sessionServicesStarted = true;

    TrackingState *state = m_state.get();
    connect(state, &TrackingState::isTrackingChanged, this, &TrackingServices::scheduleEvaluation);
    connect(state, &TrackingState::sessionIdChanged, this, &TrackingServices::scheduleEvaluation);
    connect(state, &TrackingState::startedHereChanged, this, &TrackingServices::scheduleEvaluation);
    evaluateSessionState();
    note(QStringLiteral("session observation"));
    // The launch's flush finds nothing to send while the keyring is still locked or
    // nobody is signed in; the queue leaves once the connection is current.
    m_deps.notifications->observe(SettingsStore::connectionChangedNotification, this,
                                  [this](const QVariantMap &) { scheduleUpload(); });

    // The extension host changed the timer: the same guarded reconcile as the loop's.
    if (m_deps.distributed) {
        m_deps.distributed->observe(TrackingState::timerChangedByExtension, this, [state](const QVariantMap &) {
            state->reconcileWithServer(false);
        });
    }
    reconcileLoop(m_reconcile.get_token());
    note(QStringLiteral("timer reconcile loop"));
}

void TrackingServices::scheduleEvaluation()
{
    // Several values change together (a start sets id, flag and state); one
    // evaluation on the next turn sees them all.
    if (m_evaluationPending)
        return;
    m_evaluationPending = true;
    QTimer::singleShot(0, this, [this] {
        m_evaluationPending = false;
        evaluateSessionState();
    });
}

void TrackingServices::uploadWhenNetworkReturns(NetworkMonitor &monitor)
{
    connect(&monitor, &NetworkMonitor::isConnectedChanged, this, [this](bool connected) {
        if (connected)
            scheduleUpload();
    });
}

void TrackingServices::scheduleUpload()
{
    if (m_uploadPending)
        return;
    m_uploadPending = true;
    QTimer::singleShot(0, this, [this] {
        m_uploadPending = false;
        uploadQueued();
    });
}

QCoro::Task<> TrackingServices::uploadQueued()
{
    if (!m_deps.settings->isConfigured())
        co_return;
    QPointer<SyncEngine> sync(m_sync.get());
    co_await sync->syncActivities();
    if (sync)
        co_await sync->syncScreenshots();
}

void TrackingServices::evaluateSessionState()
{
    const TrackingState &state = *m_state;
    const bool first = !m_evaluated;
    m_evaluated = true;
    // A session that ends, also one followed from elsewhere, is a moment to send.
    const bool ended = m_wasTracking && !state.isTracking();
    m_wasTracking = state.isTracking();
    if (state.isTracking() && state.startedHere() && state.sessionId()) {
        // The same running session keeps its loops and their pending sleeps: a
        // reconcile every 30 s must not keep a 300 s screenshot from ever coming.
        if (m_servicesSession != state.sessionId())
            startBackgroundServices(*state.sessionId());
        return;
    }
    // Stopping flushes the queue; once at launch, then once per session that ends.
    if (m_servicesSession || first)
        stopBackgroundServices();
    else if (ended)
        scheduleUpload();
}

void TrackingServices::startBackgroundServices(qint64 sessionId)
{
    m_servicesSession = sessionId;
    SettingsStore &settings = *m_deps.settings;
    if (m_deps.permissions->isGranted(PermissionProbe::Permission::ScreenRecording) &&
        settings.screenshotsEnabled()) {
        ScreenCaptureManager::Loop loop;
        loop.interval = settings.screenshotInterval();
        loop.sessionId = sessionId;
        loop.syncEngine = m_sync.get();
        loop.sampleActivityLevel = [monitor = m_monitor.get()] { return monitor->sampleActivityLevel(); };
        loop.currentAppName = [tracker = m_tracker.get()] { return tracker->currentAppName(); };
        loop.isPaused = [state = m_state.get()] { return state->isPaused(); };
        m_capture->startPeriodicCapture(std::move(loop));
    } else {
        m_capture->stopPeriodicCapture();
    }
    m_sync->startPeriodicSync(settings.activitySyncInterval());
    m_tracker->recordSpansFor(sessionId);
    qCInfo(lcSession, "Background services started for session %lld", static_cast<long long>(sessionId));
}

QCoro::Task<> TrackingServices::stopBackgroundServices()
{
    m_servicesSession.reset();
    m_capture->stopPeriodicCapture();
    // The last application span belongs to the session and leaves with its flush.
    m_tracker->finalizeCurrentEntry();
    m_tracker->recordSpansFor(std::nullopt);
    QPointer<SyncEngine> sync(m_sync.get());
    co_await sync->stopPeriodicSync();
}

QCoro::Task<> TrackingServices::finishBeforeQuit()
{
    m_reconcile.request_stop();
    m_capture->stopPeriodicCapture();
    m_monitor->stop();
    m_tracker->stop();
    m_tracker->recordSpansFor(std::nullopt);
    QPointer<SyncEngine> sync(m_sync.get());
    co_await sync->stopPeriodicSync();
}

QCoro::Task<> TrackingServices::reconcileLoop(std::stop_token stop)
{
    QPointer<TrackingState> state(m_state.get());
    Clock &clock = *m_deps.clock;
    while (!stop.stop_requested() && state) {
        // Skipped while a start, stop or pause waits, or while nobody is signed in;
        // an answer that a local operation overtook is dropped.
        co_await state->reconcileWithServer(false);
        if (stop.stop_requested())
            break;
        co_await clock.sleep(reconcileInterval, stop);
    }
}

MainWindowTracking TrackingServices::mainWindowTracking()
{
    TrackingState *state = m_state.get();
    MainWindowTracking tracking;
    tracking.isTracking.read = [state] { return state->isTracking(); };
    tracking.isTracking.observe = [state](QObject *context, std::function<void()> changed) {
        QObject::connect(state, &TrackingState::isTrackingChanged, context, [changed](bool) { changed(); });
    };
    tracking.reconcile = [state] { state->reconcileWithServer(false); };
    tracking.makePanel = [state](bool running, QWidget *parent) -> QWidget * {
        if (running)
            return new TrackingView(*state, parent);
        return new IdleView(*state, parent);
    };
    tracking.errorMessage = [state] { return state->errorMessage(); };
    tracking.observeErrorMessage = [state](QObject *context, std::function<void()> changed) {
        QObject::connect(state, &TrackingState::errorMessageChanged, context, [changed] { changed(); });
    };
    return tracking;
}
