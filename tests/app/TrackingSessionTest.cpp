// Time tracking as the running application does it: the timer pill, the session's
// screenshots and uploads, the reconcile with the server and the flushes at the end of
// a session and before quitting, all on the fake clock.

#include "app/RunningAppFixture.h"

#include "account/AuthGate.h"
#include "api/NetworkMonitor.h"
#include "app/TrackingServices.h"
#include "settings/SettingsStore.h"
#include "mainwindow/TimerPill.h"
#include "support/ChildProcess.h"
#include "tracking/ActivityMonitor.h"
#include "tracking/ForegroundAppTracker.h"
#include "tracking/IdleView.h"
#include "tracking/ScreenCaptureManager.h"
#include "tracking/SyncEngine.h"
#include "tracking/TrackingState.h"
#include "tracking/TrackingView.h"

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>

using namespace std::chrono_literals;

namespace {

const QString sessionActive = QStringLiteral("/api/v1/orvelo_capture/session/active");
const QString sessionStart = QStringLiteral("/api/v1/orvelo_capture/session/start");
const QString sessionStop = QStringLiteral("/api/v1/orvelo_capture/session/stop");
const QString projectsPath = QStringLiteral("/api/v1/orvelo_capture/projects");
const QString screenshotPath = QStringLiteral("/api/v1/orvelo_capture/screenshot");
const QString activityPath = QStringLiteral("/api/v1/orvelo_capture/activity/bulk");

const QByteArray runningSession =
    R"({"session": {"session_id": 41, "state": "running", "project_id": 7, "project_name": "Harbour Bridge",
        "start_time": "2026-03-01 08:00:00", "total_paused_seconds": 0}})";

class TrackingSessionTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        server.on("GET", projectsPath,
                  FakeServer::Response::json(
                      R"({"projects": [{"id": 7, "name": "Harbour Bridge", "tasks": [
                          {"id": 70, "name": "Survey", "stage": "In Progress"}]}]})"));
        server.on("GET", sessionActive, [this](const FakeServer::Request &) {
            return FakeServer::Response::json(serverSession);
        });
        server.on("POST", sessionStart, FakeServer::Response::json(
                                            R"({"session_id": 41, "state": "running",
                                                "start_time": "2026-03-01 09:00:10"})"));
        server.on("POST", sessionStop, [this](const FakeServer::Request &) {
            serverSession = R"({"session": null})";
            return FakeServer::Response::json(R"({"session_id": 41, "state": "stopped", "duration": 0.1})");
        });
        server.on("POST", screenshotPath, FakeServer::Response::json(R"({"screenshot_id": 5})"));
        server.on("POST", activityPath, FakeServer::Response::json(R"({"created": 1, "ids": [1]})"));
    }

    TrackingServices &tracking() const { return *delegate->trackingServices(); }

    QList<FakeServer::Request> requestsTo(const QString &path) const
    {
        QList<FakeServer::Request> found;
        for (const FakeServer::Request &request : server.requests()) {
            if (request.path == path)
                found.append(request);
        }
        return found;
    }

    // Screenshots queued or already uploaded.
    int screenshotsTaken() const
    {
        return int(tracking().syncEngine().store().loadScreenshots().size() + requestsTo(screenshotPath).size());
    }

    // Moves the fake clock in steps, letting the loops woken at each step finish
    // their work (captures run off the main thread, uploads go over the loopback).
    void advance(std::chrono::seconds by, std::chrono::seconds step = 10s)
    {
        for (auto moved = 0s; moved < by; moved += step) {
            clock.advance(std::min(step, by - moved));
            QTest::qWait(30);
        }
        QTest::qWait(200);
    }

    // Starts a session the way a user does: the timer pill, a project, "Start Tracking".
    TimerPill *startFromTheTimerPill()
    {
        delegate->openMainWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(mainWindow()));
        auto *pill = mainWindow()->findChild<TimerPill *>();
        if (!pill)
            return nullptr;
        QTest::mouseClick(pill, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([pill] { return pill->isPopoverShown(); }));
        auto *idle = pill->popover()->findChild<IdleView *>();
        EXPECT_NE(idle, nullptr);
        if (!idle)
            return pill;
        EXPECT_TRUE(QTest::qWaitFor([idle] { return idle->projectPicker()->count() > 1; }));
        // The first project, picked with the keyboard.
        idle->projectPicker()->setFocus();
        QTest::keyClick(idle->projectPicker(), Qt::Key_Down);
        EXPECT_TRUE(idle->startButton()->isEnabled());
        QTest::mouseClick(idle->startButton(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([this] { return tracking().servicesSession().has_value(); }));
        return pill;
    }

    QByteArray serverSession = R"({"session": null})";
};

TEST_F(TrackingSessionTest, ASessionStartedFromTheTimerPillDeliversAScreenshotWithActivityAndApplication)
{
    signIn();
    launch();
    EXPECT_TRUE(delegate->journal().contains(QStringLiteral("activity monitor")));
    EXPECT_LT(delegate->journal().indexOf(QStringLiteral("activity monitor")),
              delegate->journal().indexOf(QStringLiteral("capture services")))
        << "the monitors start before the hotkeys";
    // Apart from the launch's own ticks, so that the screenshot is not due together
    // with the activity monitor's minute.
    advance(10s);

    TimerPill *pill = startFromTheTimerPill();
    ASSERT_NE(pill, nullptr);
    ASSERT_EQ(requestsTo(sessionStart).size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([pill] { return pill->popoverShowsTrackingPanel(); }));
    EXPECT_NE(pill->popover()->findChild<TrackingView *>(), nullptr);
    EXPECT_EQ(tracking().servicesSession(), 41);
    EXPECT_TRUE(delegate->authGate()->isTracking());
    pill->popover()->close();
    serverSession = runningSession;

    advance(295s);
    EXPECT_EQ(screenshotsTaken(), 0);
    // Keys typed in the last seconds before the screenshot make its activity level.
    for (int i = 0; i < 30; ++i)
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("a")});
    ASSERT_TRUE(QTest::qWaitFor([this] { return tracking().activityMonitor().eventCount() >= 30; }));
    advance(5s, 1s);
    // The capture runs off the main thread; its upload leaves with the next pass.
    ASSERT_TRUE(QTest::qWaitFor([this] { return screenshotsTaken() == 1; }, 10000));
    advance(60s);
    ASSERT_TRUE(QTest::qWaitFor([this] { return requestsTo(screenshotPath).size() == 1; }, 10000));

    const QList<FakeServer::Request> uploads = requestsTo(screenshotPath);
    ASSERT_EQ(uploads.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(uploads[0].body).object();
    EXPECT_EQ(body.value(QStringLiteral("session_id")).toInteger(), 41);
    EXPECT_EQ(body.value(QStringLiteral("activity_level")).toInteger(), ActivityMonitor::levelFor(30));
    EXPECT_FALSE(body.value(QStringLiteral("app_name")).toString().isEmpty());
    EXPECT_EQ(body.value(QStringLiteral("app_name")).toString(), tracking().appTracker().currentAppName());
    const QImage image = QImage::fromData(QByteArray::fromBase64(body.value(QStringLiteral("image")).toString().toLatin1()));
    EXPECT_EQ(image.size(), QSize(720, 450));
}

TEST_F(TrackingSessionTest, ALaunchWithoutASessionUploadsTheQueueOnceActivitiesFirst)
{
    signIn();
    {
        // What an earlier run left queued under this connection.
        SettingsStore settings(defaults, keychain, center);
        SyncEngine earlier(settings, center, nullptr, clock);
        earlier.queueActivity({41, QStringLiteral("2026-03-01T08:00:00Z"), QStringLiteral("2026-03-01T08:05:00Z"),
                               QStringLiteral("app"), QString(), QStringLiteral("Editor"), QStringLiteral("Editor")});
        earlier.queueScreenshot({41, QStringLiteral("AAAA"), QStringLiteral("desktop_capture"), QString(),
                                 QStringLiteral("Editor"), 12, QStringLiteral("2026-03-01T08:05:00Z")});
    }
    launch();
    ASSERT_TRUE(QTest::qWaitFor([this] { return requestsTo(screenshotPath).size() == 1; }));
    QStringList order;
    for (const FakeServer::Request &request : server.requests()) {
        if (request.path == activityPath || request.path == screenshotPath)
            order.append(request.path.section(u'/', -1));
    }
    EXPECT_EQ(order, QStringList({QStringLiteral("bulk"), QStringLiteral("screenshot")}));

    advance(400s, 30s);
    EXPECT_EQ(requestsTo(activityPath).size(), 1) << "no loop runs without a session started here";
    EXPECT_EQ(requestsTo(screenshotPath).size(), 1);
    EXPECT_FALSE(tracking().screenCapture().isCapturing());
}

TEST_F(TrackingSessionTest, TheQueueLeavesWhenTheConnectionBecomesCurrentTheNetworkReturnsOrASessionEnds)
{
    enum class Moment { SignIn, NetworkBack, FollowedSessionEnds };
    const struct {
        const char *name;
        Moment moment;
    } cases[] = {
        {"signed in after the launch", Moment::SignIn},
        {"the network comes back", Moment::NetworkBack},
        {"a session followed from the server ends", Moment::FollowedSessionEnds},
    };
    bool serverUp = true;
    server.clearRoutes();
    server.on("GET", sessionActive,
              [this](const FakeServer::Request &) { return FakeServer::Response::json(serverSession); });
    server.on("POST", screenshotPath, [&](const FakeServer::Request &) {
        return serverUp ? FakeServer::Response::json(R"({"screenshot_id": 5})")
                        : FakeServer::Response::json(R"({"error": "Maintenance"})", 503);
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        secrets.items.clear();
        {
            // What an earlier run left queued under this connection.
            signIn();
            SettingsStore settings(defaults, keychain, center);
            SyncEngine earlier(settings, center, nullptr, clock);
            earlier.queueScreenshot({41, QStringLiteral("AAAA"), QStringLiteral("desktop_capture"), QString(),
                                     QStringLiteral("Editor"), 12, QStringLiteral("2026-03-01T08:05:00Z")});
        }
        serverSession = c.moment == Moment::FollowedSessionEnds ? runningSession : R"({"session": null})";
        if (c.moment == Moment::SignIn)
            keychain.remove(KeychainStore::apiKeyAccount);
        // Down for the launch's own flush.
        serverUp = c.moment == Moment::SignIn;
        launch();
        advance(1s);
        const int tried = int(requestsTo(screenshotPath).size());
        EXPECT_EQ(tried, c.moment == Moment::SignIn ? 0 : 1);
        serverUp = true;
        advance(10s);
        ASSERT_EQ(requestsTo(screenshotPath).size(), tried) << "nothing sent before the moment";

        switch (c.moment) {
        case Moment::SignIn:
            delegate->settings().setApiKey(QStringLiteral("running-app-key"));
            break;
        case Moment::NetworkBack:
            Q_EMIT delegate->networkMonitor()->isConnectedChanged(true);
            break;
        case Moment::FollowedSessionEnds:
            ASSERT_TRUE(tracking().state().isTracking());
            serverSession = R"({"session": null})";
            advance(30s);
            EXPECT_FALSE(tracking().state().isTracking());
            break;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(screenshotPath).size() == tried + 1; }));
        QTest::qWait(200);
        EXPECT_EQ(requestsTo(screenshotPath).size(), tried + 1);
        EXPECT_TRUE(tracking().syncEngine().store().loadScreenshots().isEmpty());
        delegate.reset();
    }
}

TEST_F(TrackingSessionTest, ASessionPickedUpFromTheServerRunsNoScreenshotsOrUploads)
{
    serverSession = runningSession;
    signIn();
    launch();
    ASSERT_TRUE(QTest::qWaitFor([this] { return tracking().state().isTracking(); }));
    EXPECT_FALSE(tracking().state().startedHere());
    advance(400s, 30s);
    EXPECT_GE(requestsTo(sessionActive).size(), 10) << "the timer follows the server every 30 s";
    EXPECT_FALSE(tracking().servicesSession().has_value());
    EXPECT_FALSE(tracking().screenCapture().isCapturing());
    EXPECT_TRUE(requestsTo(screenshotPath).isEmpty());
}

TEST_F(TrackingSessionTest, TheSameSessionSeenEveryThirtySecondsKeepsItsScreenshotInterval)
{
    const struct {
        const char *name;
        QVariant stored;
        std::chrono::seconds interval;
    } cases[] = {
        {"absent", QVariant(), 300s},
        {"stored", qlonglong(120), 120s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        serverSession = R"({"session": null})";
        if (c.stored.isValid())
            defaults.set(SettingsKeys::screenshotInterval, c.stored);
        else
            defaults.remove(SettingsKeys::screenshotInterval);
        signIn();
        launch();
        advance(10s);
        ASSERT_NE(startFromTheTimerPill(), nullptr);
        serverSession = runningSession;
        // What the case before left in the queue.
        const int before = screenshotsTaken();

        // Every reconcile applies the same session; the loop keeps its first sleep.
        advance(c.interval - 10s, 30s);
        EXPECT_TRUE(tracking().screenCapture().isCapturing());
        EXPECT_EQ(screenshotsTaken(), before);
        advance(20s, 10s);
        EXPECT_TRUE(QTest::qWaitFor([&] { return screenshotsTaken() == before + 1; }, 10000));
        delegate.reset();
    }
}

TEST_F(TrackingSessionTest, IntervalsStoredPastADayWaitADay)
{
    // Far past what a wait in milliseconds can hold.
    defaults.set(SettingsKeys::screenshotInterval, qlonglong(9300000000000000LL));
    defaults.set(SettingsKeys::activitySyncInterval, qlonglong(9300000000000000LL));
    signIn();
    launch();
    advance(10s);
    ASSERT_NE(startFromTheTimerPill(), nullptr);
    serverSession = runningSession;
    tracking().syncEngine().queueScreenshot({41, QStringLiteral("AAAA"), QStringLiteral("desktop_capture"),
                                             QString(), QStringLiteral("Editor"), 3, std::nullopt});
    EXPECT_TRUE(tracking().screenCapture().isCapturing());
    EXPECT_TRUE(tracking().syncEngine().isSyncing());

    clock.advance(24h - 60s);
    QTest::qWait(300);
    EXPECT_EQ(screenshotsTaken(), 1) << "only the one queued by hand";
    EXPECT_TRUE(requestsTo(screenshotPath).isEmpty());
    advance(120s, 30s);
    EXPECT_TRUE(QTest::qWaitFor([this] { return screenshotsTaken() == 2; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !requestsTo(screenshotPath).isEmpty(); }, 10000));
}

TEST_F(TrackingSessionTest, TheEndOfASessionStopsTheScreenshotsAndFlushesOnce)
{
    signIn();
    launch();
    advance(10s);
    TimerPill *pill = startFromTheTimerPill();
    ASSERT_NE(pill, nullptr);
    serverSession = runningSession;
    EXPECT_TRUE(tracking().screenCapture().isCapturing());
    tracking().syncEngine().queueScreenshot({41, QStringLiteral("AAAA"), QStringLiteral("desktop_capture"),
                                             QString(), QStringLiteral("Editor"), 3, std::nullopt});
    const int uploadsBefore = int(requestsTo(screenshotPath).size());
    // Half a minute in the same application: its span leaves with the session's flush.
    advance(30s);
    ASSERT_TRUE(requestsTo(activityPath).isEmpty()) << requestsTo(activityPath).value(0).body.constData();

    auto *view = pill->popover()->findChild<TrackingView *>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return (view = pill->popover()->findChild<TrackingView *>()); }));
    QTest::mouseClick(view->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tracking().state().isTracking(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(screenshotPath).size() == uploadsBefore + 1; }));
    EXPECT_FALSE(tracking().screenCapture().isCapturing());
    EXPECT_FALSE(tracking().syncEngine().isSyncing());
    const QList<FakeServer::Request> spans = requestsTo(activityPath);
    ASSERT_EQ(spans.size(), 1);
    const QJsonArray activities =
        QJsonDocument::fromJson(spans[0].body).object().value(QStringLiteral("activities")).toArray();
    ASSERT_EQ(activities.size(), 1);
    EXPECT_EQ(activities[0].toObject().value(QStringLiteral("session_id")).toInteger(), 41);
    EXPECT_EQ(activities[0].toObject().value(QStringLiteral("activity_type")).toString(), QStringLiteral("app"));

    advance(400s, 30s);
    EXPECT_EQ(requestsTo(screenshotPath).size(), uploadsBefore + 1) << "one flush, no loop after the end";
    EXPECT_EQ(requestsTo(activityPath).size(), 1) << "no span is kept outside a session started here";
}

TEST_F(TrackingSessionTest, QuittingUploadsWhatIsQueuedWithinTheQuitLimit)
{
    signIn();
    launch();
    tracking().syncEngine().queueScreenshot({41, QStringLiteral("AAAA"), QStringLiteral("desktop_capture"),
                                             QString(), QStringLiteral("Editor"), 3, std::nullopt});
    server.clearRequests();
    QSignalSpy ended(delegate.get(), &AppDelegate::terminate);
    delegate->requestTermination();
    ASSERT_TRUE(ended.wait(int(AppDelegate::defaultSaveWaitLimit.count()) + 1000));
    EXPECT_EQ(requestsTo(screenshotPath).size(), 1);
    EXPECT_FALSE(tracking().activityMonitor().isRunning());
}

ORVELO_TEST_CHILD(timerChangedByExtension)
{
    DistributedNotificationCenter center;
    if (!center.post(TrackingState::timerChangedByExtension))
        return 1;
    reportPostedAndStayOnBus();
    return 0;
}

TEST_F(TrackingSessionTest, TheExtensionHostsTimerChangeReconcilesOnceAndStrangersAreIgnored)
{
    DistributedNotificationCenter bus;
    distributed = &bus;
    signIn();
    launch();
    QTest::qWait(200);
    server.clearRequests();

    {
        SCOPED_TRACE("a sender that is not this application");
        QProcess::execute(QStringLiteral("gdbus"),
                          {QStringLiteral("emit"), QStringLiteral("--session"), QStringLiteral("--object-path"),
                           DistributedNotificationCenter::objectPath, QStringLiteral("--signal"),
                           DistributedNotificationCenter::interfaceName + QStringLiteral(".timerChangedByExtension"),
                           QStringLiteral("@a{sv} {}")});
        QTest::qWait(500);
        EXPECT_TRUE(requestsTo(sessionActive).isEmpty());
    }
    {
        SCOPED_TRACE("the extension host, another process of this executable");
        QProcess host;
        host.setProcessChannelMode(QProcess::MergedChannels);
        host.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--orvelo-child"), QStringLiteral("timerChangedByExtension")});
        ASSERT_TRUE(QTest::qWaitFor([this] { return requestsTo(sessionActive).size() == 1; }, 10000))
            << host.readAll().constData();
        QTest::qWait(300);
        EXPECT_EQ(requestsTo(sessionActive).size(), 1);
        host.closeWriteChannel();
        host.waitForFinished();
    }
    delegate.reset();
}

} // namespace
