// The SOP recording controller against the extension's host played by another process
// of this executable on the session bus, with time on a fake clock.

#include "tourrecording/TourRecordingController.h"

#include "account/AuthCredentialStore.h"
#include "account/AuthGate.h"
#include "foundation/NotificationCenter.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/PermissionProbe.h"
#include "support/ExtensionHost.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tourrecording/TourRecordingBar.h"
#include "tourrecording/TourStepRecorder.h"
#include "ui/ToastPanel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QWidget>

using namespace std::chrono_literals;

namespace {

class Credentials final : public AuthCredentialStore
{
public:
    bool isConfigured() const override { return signedIn; }
    void logout() override { signedIn = false; }
    bool signedIn = true;
};

class FakeRecorder final : public TourStepRecorder
{
public:
    void startSession(const QString &sessionId, const std::optional<QString> &excluded, StepCallback onStep) override
    {
        if (recording)
            return;
        recording = true;
        starts.append(sessionId);
        excludedURL = excluded;
        callback = std::move(onStep);
    }
    void stopSession() override
    {
        recording = false;
        isPaused = false;
        callback = {};
        ++stops;
    }
    void cancelSession() override
    {
        stopSession();
        ++cancels;
    }
    void updateBrowserContext(const std::optional<QString> &url) override { browserURL = url; }
    bool isRecording() const override { return recording; }
    bool paused() const override { return isPaused; }
    void setPaused(bool value) override { isPaused = value; }

    // A step of the running session, as the recorder would hand it over.
    void emitStep(qint64 sequence)
    {
        NativeTourStep step;
        step.sessionId = starts.value(starts.size() - 1);
        step.sequence = sequence;
        step.action = s("click");
        step.appName = s("Editor");
        step.description = s("Clicked in Editor");
        step.timestamp = s("2026-03-01T09:15:00Z");
        step.coordinates = NativeTourStep::StepPoint{10, 890};
        step.markerX = 1;
        step.markerY = 1;
        if (callback)
            callback(step);
    }

    bool recording = false;
    bool isPaused = false;
    QStringList starts;
    std::optional<QString> excludedURL;
    std::optional<QString> browserURL;
    StepCallback callback;
    int stops = 0;
    int cancels = 0;
};

class Permissions final : public PermissionProbe
{
public:
    bool isGranted(Permission permission) const override { return !missing.contains(permission); }
    bool openSettings(Permission permission) override
    {
        opened.append(permission);
        return true;
    }
    QList<Permission> missing;
    QList<Permission> opened;
};

QString controllerToastText(ToastPanel &toasts)
{
    if (!toasts.window() || !toasts.window()->isVisible())
        return {};
    const QList<QLabel *> labels = toasts.window()->findChildren<QLabel *>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

class TourRecordingControllerTest : public ::testing::Test
{
protected:
    void make()
    {
        TourRecordingController::Dependencies dependencies;
        dependencies.recorder = &recorder;
        dependencies.distributed = &bus;
        dependencies.gate = &gate;
        dependencies.permissions = &permissions;
        dependencies.clock = &clock;
        dependencies.extensionConnected = [this] { return connected; };
        dependencies.confirm = [this](const QString &title, const QString &text, const QString &accept,
                                      const QString &cancel) {
            alerts.append({title, text, accept, cancel});
            return openSettings;
        };
        dependencies.spoolDirectory = spool();
        controller = std::make_unique<TourRecordingController>(std::move(dependencies));
    }

    QString spool() const { return home.path() + s("/outgoing-steps"); }

    // Posts as the host and waits until the controller has seen it.
    void hostPosts(const QStringList &notifications)
    {
        ExtensionHost host(notifications);
        ASSERT_TRUE(host.waitPosted()) << host.output().constData();
        QTest::qWait(50);
    }

    void startSession(const QString &id = s("s-42"))
    {
        hostPosts({s("tourRecordingStarted"), s("session_id=s:") + id,
                   s("odoo_tab_url=s:https://erp.example/odoo/action-7")});
        ASSERT_TRUE(controller->isRecording());
    }

    // Moves the fake clock in steps so that every loop wakes in turn.
    void advance(std::chrono::milliseconds by)
    {
        for (auto done = 0ms; done < by; done += 500ms) {
            clock.advance(500ms);
            QTest::qWait(5);
        }
    }

    TempHome home;
    FakeClock clock;
    NotificationCenter center;
    Credentials credentials;
    AuthGate gate{credentials, center};
    Permissions permissions;
    FakeRecorder recorder;
    DistributedNotificationCenter bus;
    bool connected = true;
    bool openSettings = false;
    QList<QStringList> alerts;
    std::unique_ptr<TourRecordingController> controller;
};

} // namespace

TEST_F(TourRecordingControllerTest, AStartIsRefusedBeforeAnythingIsSentWhenSomethingIsMissing)
{
    make();
    ExtensionHostInbox inbox;
    {
        SCOPED_TRACE("signed out: the sign-in screen, nothing from the controller");
        credentials.signedIn = false;
        gate.refresh();
        controller->requestStart();
        EXPECT_EQ(gate.message(), AuthGate::prompt(AuthGate::Reason::general));
        EXPECT_EQ(controllerToastText(controller->toasts()), QString());
        credentials.signedIn = true;
        gate.refresh();
    }
    const struct
    {
        const char *why;
        QList<PermissionProbe::Permission> missing;
        QString text;
    } permissionCases[] = {
        {"both", {PermissionProbe::Permission::ScreenRecording, PermissionProbe::Permission::Accessibility},
         s("Recording desktop steps requires Accessibility and Screen Recording access. Grant it in system "
           "settings, then try again.")},
        {"one", {PermissionProbe::Permission::ScreenRecording},
         s("Recording desktop steps requires Screen Recording access. Grant it in system settings, then try "
           "again.")},
    };
    for (const auto &c : permissionCases) {
        SCOPED_TRACE(c.why);
        permissions.missing = c.missing;
        alerts.clear();
        controller->requestStart();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0], (QStringList{s("Permission needed to record an SOP"), c.text,
                                          s("Open system settings"), s("Cancel")}));
        EXPECT_FALSE(controller->isStarting());
    }
    {
        SCOPED_TRACE("the settings are opened for what is missing when the user asks");
        openSettings = true;
        controller->requestStart();
        EXPECT_EQ(permissions.opened, (QList<PermissionProbe::Permission>{PermissionProbe::Permission::ScreenRecording}));
        permissions.missing.clear();
    }
    {
        SCOPED_TRACE("the extension is not connected");
        connected = false;
        controller->requestStart();
        EXPECT_EQ(controllerToastText(controller->toasts()),
                  s("Chrome extension isn't connected — open Chrome, then try again."));
        EXPECT_FALSE(controller->isStarting());
    }
    QTest::qWait(200);
    EXPECT_EQ(inbox.count(s("tourStart")), 0);
}

TEST_F(TourRecordingControllerTest, ASilentHostIsAskedEighteenTimesThenTheStartGivesUp)
{
    make();
    ExtensionHostInbox inbox;
    controller->requestStart();
    EXPECT_TRUE(controller->isStarting());
    EXPECT_EQ(controllerToastText(controller->toasts()), s("Starting SOP recording…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inbox.count(s("tourStart")) == 1; }, 5000));

    advance(3s);
    EXPECT_EQ(controllerToastText(controller->toasts()),
              s("Waking the Chrome extension… (this can take a moment if it's been idle)"));
    advance(48s);
    EXPECT_TRUE(controller->isStarting());
    advance(3s);
    EXPECT_FALSE(controller->isStarting());
    EXPECT_EQ(controllerToastText(controller->toasts()),
              s("Couldn't reach the Orvelo Chrome extension. Open Chrome and click the extension "
                "icon, then try "
                "again."));
    QTest::qWait(300);
    EXPECT_EQ(inbox.count(s("tourStart")), TourRecordingController::startAttempts);
    advance(10s);
    QTest::qWait(100);
    EXPECT_EQ(inbox.count(s("tourStart")), TourRecordingController::startAttempts);
}

TEST_F(TourRecordingControllerTest, TheHostsAnnouncementStopsTheRequestsAndStartsRecordingWithTheBar)
{
    make();
    ExtensionHostInbox inbox;
    controller->requestStart();
    advance(5s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inbox.count(s("tourStart")) == 2; }, 5000));

    startSession();
    EXPECT_FALSE(controller->isStarting());
    EXPECT_EQ(recorder.starts, QStringList{s("s-42")});
    EXPECT_EQ(recorder.excludedURL, s("https://erp.example/odoo/action-7"));
    ASSERT_NE(controller->bar().window(), nullptr);
    EXPECT_TRUE(controller->bar().window()->isVisible());
    EXPECT_EQ(controllerToastText(controller->toasts()),
              s("SOP recording started — capturing your steps."));
    advance(15s);
    QTest::qWait(200);
    EXPECT_EQ(inbox.count(s("tourStart")), 2);

    // A second announcement during the session changes nothing.
    hostPosts({s("tourRecordingStarted"), s("session_id=s:s-43")});
    EXPECT_EQ(recorder.starts, QStringList{s("s-42")});

    // The bar's buttons only ask the host.
    inbox.received.clear();
    controller->bar().controller().onTogglePause();
    controller->bar().controller().onStop();
    controller->bar().controller().onDiscard();
    ASSERT_TRUE(inbox.waitFor(s("tourCancel")));
    QStringList asked;
    for (const auto &[verb, info] : inbox.received)
        asked.append(verb);
    EXPECT_EQ(asked, (QStringList{s("tourTogglePause"), s("tourStop"), s("tourCancel")}));
    EXPECT_TRUE(controller->isRecording());

    hostPosts({s("tourBrowserContext"), s("url=s:https://erp.example/odoo/orders")});
    EXPECT_EQ(recorder.browserURL, s("https://erp.example/odoo/orders"));
    hostPosts({s("tourRecordingStopped")});
    EXPECT_FALSE(controller->isRecording());
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_EQ(controller->bar().window(), nullptr);
}

TEST_F(TourRecordingControllerTest, StepsGoToTheSpoolInOrderExceptWhilePaused)
{
    make();
    ExtensionHostInbox inbox;
    // Started in the browser: no request here, no permission check.
    permissions.missing = {PermissionProbe::Permission::Accessibility};
    startSession();
    ASSERT_NE(controller->bar().window(), nullptr);

    recorder.emitStep(1);
    recorder.emitStep(2);
    hostPosts({s("tourPauseState"), s("paused=b:true")});
    EXPECT_TRUE(controller->isPaused());
    EXPECT_TRUE(recorder.isPaused);
    EXPECT_TRUE(controller->bar().controller().isPaused());
    recorder.emitStep(3);
    hostPosts({s("tourPauseState"), s("paused=s:false")});
    EXPECT_FALSE(controller->isPaused()) << "a pause state of another type reads as not paused";

    ASSERT_TRUE(QTest::qWaitFor([&] { return inbox.count(s("tourStepCaptured")) == 2; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(inbox.count(s("tourStepCaptured")), 2);
    QList<QVariantMap> announced;
    for (const auto &[verb, info] : inbox.received) {
        if (verb == u"tourStepCaptured")
            announced.append(info);
    }
    EXPECT_EQ(announced, (QList<QVariantMap>{
                             {{s("session_id"), s("s-42")}, {s("path"), spool() + s("/s-42-1.json")}},
                             {{s("session_id"), s("s-42")}, {s("path"), spool() + s("/s-42-2.json")}}}));
    EXPECT_EQ(QDir(spool()).entryList(QDir::Files, QDir::Name), (QStringList{s("s-42-1.json"), s("s-42-2.json")}));

    // What the host reads is the step record, keys as the extension knows them.
    const ToolRun python = runTool(s("/usr/bin/python3"), {s("-c"), s(R"(
import json, sys
step = json.load(open(sys.argv[1]))
print(sorted(step), step['sequence'], type(step['sequence']).__name__, sorted(step['coordinates'].items()))
)"), spool() + s("/s-42-2.json")});
    ASSERT_EQ(python.exitCode, 0) << python.errors.constData();
    EXPECT_EQ(QString::fromUtf8(python.output.trimmed()),
              s("['action', 'appName', 'coordinates', 'description', 'markerX', 'markerY', 'screenshot', "
              "'sequence', 'sessionId', 'timestamp', 'windowTitle'] 2 int [('x', 10), ('y', 890)]")) << python.output.constData();
}

TEST_F(TourRecordingControllerTest,
       AStepTheSpoolCannotTakeIsNamedToTheUserOnceAndTheRecordingGoesOn)
{
    make();
    ExtensionHostInbox inbox;
    startSession();
    // The spool folder gone and a file in its place: no step file can be made there.
    ASSERT_TRUE(QDir(spool()).removeRecursively());
    put(spool(), "not a folder");

    recorder.emitStep(1);
    EXPECT_EQ(controllerToastText(controller->toasts()),
              TourRecordingController::stepNotSavedText(1));
    EXPECT_EQ(TourRecordingController::stepNotSavedText(1),
              s("Step 1 could not be saved and will be missing from this SOP."));
    controller->toasts().close();
    recorder.emitStep(2);
    EXPECT_EQ(controllerToastText(controller->toasts()), QString()) << "told once per session";
    EXPECT_TRUE(controller->isRecording());

    // Once the folder can take files again the next step is spooled whole, with no
    // temporary file left beside it.
    ASSERT_TRUE(QFile::remove(spool()));
    ASSERT_TRUE(QDir().mkpath(spool()));
    recorder.emitStep(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inbox.count(s("tourStepCaptured")) == 1; }, 5000));
    EXPECT_EQ(QDir(spool()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{s("s-42-3.json")});

    // A new session tells again.
    hostPosts({s("tourRecordingStopped")});
    startSession(s("s-43"));
    ASSERT_TRUE(QDir(spool()).removeRecursively());
    put(spool(), "not a folder");
    recorder.emitStep(1);
    EXPECT_EQ(controllerToastText(controller->toasts()),
              TourRecordingController::stepNotSavedText(1));
}

TEST_F(TourRecordingControllerTest, TheSpoolGoesFiveSecondsAfterASessionUnlessANewOneStarts)
{
    make();
    startSession(s("s-1"));
    recorder.emitStep(1);
    hostPosts({s("tourRecordingCancelled")});
    EXPECT_FALSE(controller->isRecording());
    EXPECT_EQ(recorder.cancels, 1);
    advance(3s);
    EXPECT_TRUE(QFileInfo::exists(spool()));

    // A session within the five seconds keeps the folder (emptied at its start).
    startSession(s("s-2"));
    advance(6s);
    EXPECT_TRUE(QFileInfo::exists(spool()));
    EXPECT_TRUE(QDir(spool()).isEmpty());
    hostPosts({s("tourRecordingStopped")});
    advance(6s);
    EXPECT_FALSE(QFileInfo::exists(spool()));
}

TEST_F(TourRecordingControllerTest, ACancelWhileStartingEndsQuietlyAndIdleAnnouncementsChangeNothing)
{
    make();
    ExtensionHostInbox inbox;
    LogCapture log;
    hostPosts({s("tourPauseState"), s("paused=b:true"), s(";"), s("tourRecordingStopped")});
    EXPECT_FALSE(controller->isPaused());
    EXPECT_FALSE(log.contains(s("SOP recording session stopped")));

    controller->requestStart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inbox.count(s("tourStart")) == 1; }, 5000));
    controller->toasts().close();
    hostPosts({s("tourRecordingCancelled")});
    EXPECT_FALSE(controller->isStarting());
    EXPECT_EQ(controllerToastText(controller->toasts()), QString());
    advance(9s);
    QTest::qWait(100);
    EXPECT_EQ(inbox.count(s("tourStart")), 1);
}

TEST_F(TourRecordingControllerTest, OnlyASafeSessionIdFromThisApplicationStartsAnything)
{
    make();
    ExtensionHostInbox inbox;
    {
        SCOPED_TRACE("an id that would name a path");
        hostPosts({s("tourRecordingStarted"), s("session_id=s:../x")});
        EXPECT_FALSE(controller->isRecording());
        EXPECT_TRUE(inbox.waitFor(s("tourCancel")));
        EXPECT_FALSE(QFileInfo::exists(spool()));
        EXPECT_TRUE(recorder.starts.isEmpty());
    }
    {
        SCOPED_TRACE("signed out: refused with a cancel");
        inbox.received.clear();
        credentials.signedIn = false;
        gate.refresh();
        hostPosts({s("tourRecordingStarted"), s("session_id=s:s-42")});
        EXPECT_FALSE(controller->isRecording());
        EXPECT_TRUE(inbox.waitFor(s("tourCancel")));
        credentials.signedIn = true;
        gate.refresh();
    }
    {
        SCOPED_TRACE("a sender that is not this application");
        QProcess::execute(s("gdbus"), {s("emit"), s("--session"), s("--object-path"),
                                       DistributedNotificationCenter::objectPath, s("--signal"),
                                       DistributedNotificationCenter::interfaceName + s(".tourRecordingStarted"),
                                       s("{'session_id': <'s-42'>}")});
        QTest::qWait(500);
        EXPECT_FALSE(controller->isRecording());
        EXPECT_TRUE(recorder.starts.isEmpty());
    }
}

TEST_F(TourRecordingControllerTest, ASessionWhoseExtensionIsGoneFifteenSecondsEndsHere)
{
    make();
    startSession();
    connected = false;
    advance(10s);
    connected = true;
    advance(2s);
    connected = false;
    advance(14s);
    EXPECT_TRUE(controller->isRecording()) << "fifteen seconds in a row, not in all";
    advance(2s);
    EXPECT_FALSE(controller->isRecording());
    EXPECT_EQ(recorder.cancels, 1);
    EXPECT_EQ(controller->bar().window(), nullptr);
    EXPECT_EQ(controllerToastText(controller->toasts()),
              s("SOP recording ended — the browser extension is no longer connected."));
}
