// The tray's SOP block over a real recording controller, whose host is played by another
// process of this executable on the session bus: which body each state shows, what its
// rows and buttons hand on, and what other programs see on the bus when it is used.

#include "tourrecording/TourMenuSection.h"

#include "account/AuthCredentialStore.h"
#include "account/AuthGate.h"
#include "foundation/NotificationCenter.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/PermissionProbe.h"
#include "support/ExtensionHost.h"
#include "support/FakeClock.h"
#include "support/TempHome.h"
#include "support/Utf8.h"
#include "tourrecording/TourRecordingController.h"
#include "tourrecording/TourStepRecorder.h"
#include "ui/FontRegistrar.h"
#include "ui/OV.h"
#include "ui/ToastPanel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QProcess>
#include <QTest>

namespace {

class SignedIn final : public AuthCredentialStore
{
public:
    bool isConfigured() const override { return true; }
    void logout() override {}
};

class AllGranted final : public PermissionProbe
{
public:
    bool isGranted(Permission) const override { return true; }
    bool openSettings(Permission) override { return true; }
};

// Only what the controller asks of a recorder while sessions start and end.
class IdleRecorder final : public TourStepRecorder
{
public:
    void startSession(const QString &, const std::optional<QString> &, StepCallback) override
    {
        recording = true;
    }
    void stopSession() override { recording = false; }
    void cancelSession() override { recording = false; }
    void updateBrowserContext(const std::optional<QString> &) override {}
    bool isRecording() const override { return recording; }
    bool paused() const override { return isPaused; }
    void setPaused(bool value) override { isPaused = value; }

    bool recording = false;
    bool isPaused = false;
};

QString toastText(ToastPanel &toasts)
{
    if (!toasts.window() || !toasts.window()->isVisible())
        return {};
    const QList<QLabel *> labels = toasts.window()->findChildren<QLabel *>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

// How far `colour` lies from `from` towards `to`, per channel on average: 0 at `from`,
// 1 at `to`.
double share(QColor colour, QColor from, QColor to)
{
    double sum = 0;
    int channels = 0;
    const int got[] = {colour.red(), colour.green(), colour.blue()};
    const int a[] = {from.red(), from.green(), from.blue()};
    const int b[] = {to.red(), to.green(), to.blue()};
    for (int i = 0; i < 3; ++i) {
        if (std::abs(b[i] - a[i]) < 40)
            continue; // too close to tell
        sum += double(got[i] - a[i]) / double(b[i] - a[i]);
        ++channels;
    }
    return channels ? sum / channels : -1;
}

class TourMenuSectionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FontRegistrar::registerAll(); }

    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs the test session's display and bus";
        TourRecordingController::Dependencies dependencies;
        dependencies.recorder = &recorder;
        dependencies.distributed = &bus;
        dependencies.gate = &gate;
        dependencies.permissions = &permissions;
        dependencies.clock = &clock;
        dependencies.extensionConnected = [this] { return connected; };
        dependencies.confirm = [](const QString &, const QString &, const QString &,
                                  const QString &) { return false; };
        dependencies.spoolDirectory = home.path() + s("/outgoing-steps");
        controller = std::make_unique<TourRecordingController>(std::move(dependencies));
    }

    // The section as the popover holds it, on screen at the width it gets there.
    void show(std::function<void()> onEditTour = {})
    {
        section = std::make_unique<TourMenuSection>(*controller, std::move(onEditTour));
        section->resize(300, section->sizeHint().height());
        section->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(section.get()));
    }

    template <typename T> T *part(const char *name) const
    {
        T *found = section->findChild<T *>(s(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    bool shows(const char *name) const
    {
        QWidget *widget = part<QWidget>(name);
        return widget && widget->isVisible();
    }

    void hostPosts(const QStringList &notifications)
    {
        ExtensionHost host(notifications);
        ASSERT_TRUE(host.waitPosted()) << host.output().constData();
        QTest::qWait(50);
    }

    void click(const char *name)
    {
        QAbstractButton *button = part<QAbstractButton>(name);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    // The drawn share of orange in the middle of the status dot, against the body's
    // background just left of it.
    double dotStrength() const
    {
        QWidget *dot = part<QWidget>("statusDot");
        if (!dot)
            return -1;
        const QImage image = section->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QPoint middle = dot->mapTo(section.get(), dot->rect().center());
        const QPoint beside = dot->mapTo(section.get(), QPoint(-4, dot->height() / 2));
        const QColor drawn = image.pixelColor((QPointF(middle) * ratio).toPoint());
        const QColor background = image.pixelColor((QPointF(beside) * ratio).toPoint());
        return share(drawn, background, OV::orange.resolved(section.get()));
    }

    TempHome home;
    FakeClock clock;
    NotificationCenter center;
    SignedIn credentials;
    AuthGate gate{credentials, center};
    AllGranted permissions;
    IdleRecorder recorder;
    DistributedNotificationCenter bus;
    bool connected = true;
    std::unique_ptr<TourRecordingController> controller;
    std::unique_ptr<TourMenuSection> section;
};

} // namespace

TEST_F(TourMenuSectionTest, EachStateShowsItsBody)
{
    show();
    const struct
    {
        const char *name;
        std::function<void()> enter;
        bool recordingBody;
        const char *status;
        double dot;
    } rows[] = {
        {"idle", [] {}, false, "", 0},
        // The controller is arming a start: still the idle rows.
        {"arming", [this] { click("recordSOP"); }, false, "", 0},
        {"recording",
         [this] {
             hostPosts({s("tourRecordingStarted"), s("session_id=s:s-1")});
         },
         true, "Recording SOP\u2026", 1.0},
        {"paused",
         [this] {
             hostPosts({s("tourPauseState"), s("paused=b:true")});
         },
         true, "SOP paused", TourMenuSection::pausedDotOpacity},
        {"resumed",
         [this] {
             hostPosts({s("tourPauseState"), s("paused=b:false")});
         },
         true, "Recording SOP\u2026", 1.0},
        {"paused again",
         [this] {
             hostPosts({s("tourPauseState"), s("paused=b:true")});
         },
         true, "SOP paused", TourMenuSection::pausedDotOpacity},
        // Stopping from paused must not leave the paused look behind.
        {"stopped", [this] { hostPosts({s("tourRecordingStopped")}); }, false, "", 0},
        {"recording again",
         [this] {
             hostPosts({s("tourRecordingStarted"), s("session_id=s:s-2")});
         },
         true, "Recording SOP\u2026", 1.0},
        {"cancelled", [this] { hostPosts({s("tourRecordingCancelled")}); }, false, "", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        row.enter();
        QTest::qWait(30);
        EXPECT_EQ(row.name == std::string("arming"), controller->isStarting());
        EXPECT_TRUE(shows("idleBody") != row.recordingBody);
        EXPECT_EQ(shows("recordSOP"), !row.recordingBody);
        EXPECT_EQ(shows("importFromOrvelo"), !row.recordingBody);
        EXPECT_EQ(shows("recordingBody"), row.recordingBody);
        EXPECT_EQ(shows("stopAndSave"), row.recordingBody);
        EXPECT_EQ(shows("cancelRecording"), row.recordingBody);
        if (!row.recordingBody)
            continue;
        EXPECT_EQ(part<QLabel>("statusText")->text(), s(row.status));
        EXPECT_NEAR(dotStrength(), row.dot, 0.06);
        // Stop and cancel stay usable while paused.
        EXPECT_TRUE(part<QWidget>("stopAndSave")->isEnabled());
        EXPECT_TRUE(part<QWidget>("cancelRecording")->isEnabled());
    }
}

TEST_F(TourMenuSectionTest, StopAndCancelReachTheBusAndLeaveTheSectionToTheHost)
{
    show();
    hostPosts({s("tourRecordingStarted"), s("session_id=s:s-7")});
    ASSERT_TRUE(controller->isRecording());
    // As drawn and as a screen reader names it.
    QAccessibleInterface *stop =
        QAccessible::queryAccessibleInterface(part<QWidget>("stopAndSave"));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(QAccessible::Name), s("Stop & Save"));
    EXPECT_EQ(part<QWidget>("cancelRecording")->toolTip(), s("Cancel recording"));

    // Another program watching the bus, as the extension's host does.
    QProcess monitor;
    monitor.start(
        s("dbus-monitor"),
        {s("--session"),
         s("type='signal',interface='%1'").arg(DistributedNotificationCenter::interfaceName)});
    ASSERT_TRUE(monitor.waitForStarted());
    QTest::qWait(500);
    click("stopAndSave");
    QTest::qWait(100);
    click("cancelRecording");
    QTest::qWait(400);
    monitor.terminate();
    monitor.waitForFinished();
    const QString log = QString::fromUtf8(monitor.readAllStandardOutput());

    QStringList members;
    for (const QString &line : log.split(u'\n')) {
        const qsizetype at = line.indexOf(s("member="));
        if (line.startsWith(s("signal ")) && line.contains(s("path=/com/orvelo/capture;")) &&
            line.contains(s("interface=com.orvelo.capture;")) && at >= 0)
            members.append(line.mid(at + 7).section(u' ', 0, 0));
    }
    EXPECT_EQ(members.join(u' ').toStdString(), "tourStop tourCancel") << qPrintable(log);

    // Until the host answers, the recording is still on.
    EXPECT_TRUE(controller->isRecording());
    EXPECT_TRUE(shows("recordingBody"));
    EXPECT_FALSE(shows("idleBody"));
}

TEST_F(TourMenuSectionTest, RecordSOPAsksTheControllerWhichAnswersRefusalsItself)
{
    show();
    {
        SCOPED_TRACE("extension not connected");
        connected = false;
        click("recordSOP");
        EXPECT_FALSE(controller->isStarting());
        EXPECT_EQ(toastText(controller->toasts()),
                  s("Chrome extension isn't connected \u2014 open Chrome, then try again."));
        EXPECT_TRUE(shows("recordSOP"));
    }
    {
        SCOPED_TRACE("pressed again while the start is armed");
        connected = true;
        ExtensionHostInbox inbox;
        click("recordSOP");
        ASSERT_TRUE(controller->isStarting());
        ASSERT_TRUE(inbox.waitFor(s("tourStart")));
        click("recordSOP");
        EXPECT_EQ(toastText(controller->toasts()), s("SOP recording is already starting\u2026"));
        EXPECT_TRUE(shows("recordSOP"));
        EXPECT_FALSE(controller->isRecording());
    }
}

TEST_F(TourMenuSectionTest, ImportFromOrveloOnlyWithAPickerToOpen)
{
    {
        SCOPED_TRACE("no picker: shown, but disabled rather than silent");
        show();
        auto *row = part<QAbstractButton>("importFromOrvelo");
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->isVisible());
        EXPECT_FALSE(row->isEnabled());
        click("importFromOrvelo");
    }
    {
        SCOPED_TRACE("with a picker");
        int opened = 0;
        show([&opened] { ++opened; });
        auto *row = part<QAbstractButton>("importFromOrvelo");
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->isEnabled());
        EXPECT_EQ(row->text(), s("Import from Orvelo"));
        // The empty end of the row counts as much as its text.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 3, row->height() / 2));
        EXPECT_EQ(opened, 1);
        EXPECT_FALSE(controller->isStarting());
    }
}
