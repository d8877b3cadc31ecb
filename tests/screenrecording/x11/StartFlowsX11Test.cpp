// Where a recording starts, on the real desktop: two RandR monitors over the one test
// screen, the real region selector and picker, the X11 frame stream and the real MP4
// recorder behind a real coordinator. What got recorded is read back from the file.

#include "capture/CaptureEngine.h"
#include "capture/OverlayTestSupport.h"
#include "capture/RegionSelectorView.h"
#include "capture/RegionSelectorWindow.h"
#include "capture/SourcePickerCards.h"
#include "capture/SourcePickerOverlayController.h"
#include "capture/SourcePickerOverlayView.h"
#include "foundation/Clock.h"
#include "platform/MediaStreams.h"
#include "recording/RecordingBorderWindow.h"
#include "screenrecording/RecordingCoordinator.h"
#include "screenrecording/RecordingTargets.h"
#include "screenrecording/ScreenRecorders.h"
#include "settings/SettingsKeys.h"
#include "support/AwaitTask.h"
#include "support/RecordedMedia.h"
#include "support/ServedTools.h"
#include "support/SettingsHome.h"
#include "support/ShownTopLevel.h"
#include "support/Utf8.h"
#include "support/X11TestDesktop.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>

using namespace overlaytest;

namespace {

// The test screen is 1440 × 900. The monitors leave its bottom-right corner uncovered,
// so the pointer can be on no monitor at all; they differ in size, so a file's size
// tells which one was recorded.
const QRect firstMonitor(0, 0, 800, 900); // primary
const QRect secondMonitor(800, 0, 640, 480);
const QRect wholeScreen(0, 0, 1440, 900);

// No sound server is asked for: these recordings carry the screen alone.
class NoAudio final : public AudioCapture
{
public:
    std::unique_ptr<AudioStream> systemAudio() override { return nullptr; }
    std::unique_ptr<AudioStream> microphone(const std::optional<QString> &) override
    {
        return nullptr;
    }
};

bool xrandr(const QStringList &arguments)
{
    return runServingEvents(s("xrandr"), arguments).has_value();
}

QSize videoSize(const QString &path)
{
    const QJsonArray streams = probeMedia(path, s("stream=width,height"))[u"streams"].toArray();
    if (streams.isEmpty())
        return {};
    return QSize(streams[0][u"width"].toInt(), streams[0][u"height"].toInt());
}

class StartFlowsX11Test : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(onX11()) << "needs the test session's X display";
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), wholeScreen);
        defaults.set(SettingsKeys::recordingCountdownDuration, 0);
        settings.setCaptureSaveLocation(home.path() + s("/Captures"));

        screen = makeX11ScreenCapture();
        engine = std::make_unique<CaptureEngine>(screen);
        targets = std::make_unique<RecordingTargets>(*engine, clock);

        RecordingCoordinator::Dependencies deps(settings, clock, center);
        deps.makeRecorder = makeScreenRecorderFactory(screen, std::make_shared<NoAudio>(), clock);
        deps.makeBorder = RecordingCoordinator::standardBorder();
        deps.screenScale = [] { return 1.0; };
        deps.openFile = [this](const QString &path) { opened.append(path); };
        targets->sources().fill(deps);
        coordinator = std::make_unique<RecordingCoordinator>(std::move(deps));
    }

    void TearDown() override
    {
        if (coordinator && coordinator->status().state != RecordingState::idle)
            awaitTask(coordinator->cancelRecording(), 20000);
        coordinator.reset();
        targets.reset();
        if (m_monitorsSet) {
            (void)xrandr({s("--delmonitor"), s("orv-second")});
            (void)xrandr({s("--delmonitor"), s("orv-first")});
            EXPECT_TRUE(qtSeesScreens({wholeScreen}));
        }
    }

    void setTwoMonitors()
    {
        ASSERT_TRUE(
            xrandr({s("--setmonitor"), s("*orv-first"), s("800/211x900/238+0+0"), s("screen")}));
        m_monitorsSet = true;
        ASSERT_TRUE(
            xrandr({s("--setmonitor"), s("orv-second"), s("640/169x480/127+800+0"), s("none")}));
        ASSERT_TRUE(qtSeesScreens({firstMonitor, secondMonitor}));
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), firstMonitor);
    }

    bool waitForState(RecordingState state, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return coordinator->status().state == state; }, timeoutMs);
    }

    // Records a moment once the start has got going, stops, and gives the file's size.
    QSize recordAndStop(QCoro::Task<> start)
    {
        awaitTask(std::move(start), 20000);
        if (!waitForState(RecordingState::recording)) {
            ADD_FAILURE() << "not recording; message: "
                          << coordinator->status().errorMessage.value_or(QString()).toStdString();
            return {};
        }
        QTest::qWait(600);
        awaitTask(coordinator->stopRecording(), 30000);
        EXPECT_EQ(coordinator->status().state, RecordingState::idle);
        EXPECT_FALSE(coordinator->status().errorMessage.has_value());
        if (opened.size() != 1) {
            ADD_FAILURE() << "opened " << opened.size() << " files";
            return {};
        }
        return videoSize(opened.first());
    }

    SystemClock clock;
    std::shared_ptr<ScreenCapture> screen;
    std::unique_ptr<CaptureEngine> engine;
    std::unique_ptr<RecordingTargets> targets;
    std::unique_ptr<RecordingCoordinator> coordinator;
    QStringList opened;

private:
    bool m_monitorsSet = false;
};

RegionSelectorWindow *selectorOn(const QRect &monitor)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *panel = qobject_cast<RegionSelectorWindow *>(widget);
        if (panel && panel->isVisible() && panel->geometry() == monitor)
            return panel;
    }
    return nullptr;
}

} // namespace

TEST_F(StartFlowsX11Test, TheDisplayUnderThePointerIsRecordedAndThePrimaryWhenOnNone)
{
    setTwoMonitors();
    struct Case
    {
        const char *name;
        QPoint pointer;
        QSize recorded;
    };
    const Case cases[] = {
        {"on the second monitor", QPoint(1000, 200), secondMonitor.size()},
        {"on the first monitor", QPoint(300, 600), firstMonitor.size()},
        {"under the second monitor, on none", QPoint(1100, 700), firstMonitor.size()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        movePointer(c.pointer);
        EXPECT_EQ(recordAndStop(coordinator->startFullDisplayRecording()), c.recorded);
    }
}

TEST_F(StartFlowsX11Test, ADraggedRegionIsRecordedFromItsScreensCornerAndFramed)
{
    setTwoMonitors();
    movePointer(QPoint(1435, 895));
    QCoro::Task<> start = coordinator->startRegionRecording();
    RegionSelectorWindow *panel = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (panel = selectorOn(secondMonitor)) != nullptr; }, 3000));
    ASSERT_TRUE(waitForKeyboard(true));
    drag(panel->selectorView(), QPoint(100, 50), QPoint(400, 250));
    key(panel, Qt::Key_Return);
    awaitTask(std::move(start), 20000);
    ASSERT_TRUE(waitForState(RecordingState::recording))
        << coordinator->status().errorMessage.value_or(QString()).toStdString();

    const QRect region(secondMonitor.topLeft() + QPoint(100, 50), QSize(300, 200));
    auto *border = shownTopLevel<RecordingBorderWindow>();
    ASSERT_TRUE(border) << "no border around the region";
    const int band = RecordingBorderWindow::borderWidth;
    EXPECT_EQ(border->geometry(), region.adjusted(-band, -band, band, band));
    EXPECT_EQ(border->innerRect().translated(border->geometry().topLeft()), region);

    QTest::qWait(600);
    awaitTask(coordinator->stopRecording(), 30000);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(videoSize(opened.first()), region.size());
    EXPECT_FALSE(shownTopLevel<RecordingBorderWindow>()) << "the border goes with the recording";
}

TEST_F(StartFlowsX11Test, ARegionTargetIsMeasuredFromTheTopLeftOfTheScreenItIsOn)
{
    setTwoMonitors();
    // The selector's answer is global; a region on two screens belongs to the first.
    const QList<ScreenDisplay> displays = awaitTask(engine->listDisplays());
    ASSERT_EQ(displays.size(), 2);
    const auto displayShowing = [&](const QRect &monitor) {
        for (const ScreenDisplay &display : displays) {
            if (display.frame == monitor)
                return display;
        }
        ADD_FAILURE() << "no display shows the monitor";
        return ScreenDisplay();
    };
    struct Expected
    {
        QRectF selected;
        QRect frame;
        QRect display;
    };
    const Expected cases[] = {
        {QRectF(900, 50, 300, 200), QRect(100, 50, 300, 200), secondMonitor},
        {QRectF(100, 50, 300, 200), QRect(100, 50, 300, 200), firstMonitor},
        {QRectF(700, 100, 300, 200), QRect(700, 100, 300, 200), firstMonitor},
    };
    for (const Expected &c : cases) {
        targets->setRegionSelector([selected = c.selected]() {
            return
                [](QRectF rect) -> QCoro::Task<std::optional<QRectF>> { co_return rect; }(selected);
        });
        const std::optional<RecordingTarget> target = awaitTask(targets->region());
        ASSERT_TRUE(target);
        EXPECT_EQ(target->stream.kind, FrameStreamTarget::Kind::Region);
        EXPECT_EQ(target->stream.region, c.selected.toRect()) << "the stream reads it globally";
        EXPECT_EQ(target->stream.display, displayShowing(c.display));
        EXPECT_EQ(target->frameRect, c.frame);
        EXPECT_EQ(target->contentRect, c.selected.toRect());
        EXPECT_TRUE(target->isRegion);
    }
}

TEST_F(StartFlowsX11Test, EscInTheRegionSelectorStartsNothing)
{
    setTwoMonitors();
    QSignalSpy changes(coordinator.get(), &RecordingControls::statusChanged);
    QCoro::Task<> start = coordinator->startRegionRecording();
    RegionSelectorWindow *panel = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (panel = selectorOn(firstMonitor)) != nullptr; }, 3000));
    ASSERT_TRUE(waitForKeyboard(true));
    key(panel, Qt::Key_Escape);
    awaitTask(std::move(start), 10000);
    EXPECT_EQ(coordinator->status().state, RecordingState::idle);
    EXPECT_FALSE(coordinator->status().errorMessage.has_value());
    EXPECT_EQ(changes.size(), 0);
    EXPECT_FALSE(shownTopLevel<RecordingBorderWindow>());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(StartFlowsX11Test, APickedWindowIsRecordedAtItsSize)
{
    setTwoMonitors();
    X11TestDesktop desktop;
    QProcess owner;
    owner.start(s("sleep"), {s("300")});
    ASSERT_TRUE(owner.waitForStarted());
    const QImage picture = X11TestDesktop::pattern(QSize(260, 180), 4);
    const X11TestDesktop::Window shown =
        desktop.open(picture, QPoint(900, 120), s("Record me"), owner.processId(), s("Recordable"));

    QCoro::Task<> start = coordinator->pickAndRecordWindow();
    SourcePickerOverlayView *view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (view = targets->sourcePicker().window()) != nullptr; }, 5000));
    PickerCard *card = nullptr;
    for (PickerCard *each : view->cards()) {
        if (static_cast<PickerWindowCard *>(each)->primary() == s("Record me"))
            card = each;
    }
    ASSERT_TRUE(card) << "the test window is not offered";
    mouse(card, QEvent::MouseButtonPress, card->rect().center());
    mouse(card, QEvent::MouseButtonRelease, card->rect().center());
    EXPECT_EQ(recordAndStop(std::move(start)), shown.frame.size());
    EXPECT_FALSE(targets->sourcePicker().isShowing());

    desktop.close(shown);
    owner.kill();
    owner.waitForFinished();
}

TEST_F(StartFlowsX11Test, APickedApplicationIsRecordedOnTheMonitorShowingItsWindow)
{
    setTwoMonitors();
    X11TestDesktop desktop;
    QProcess owner;
    owner.start(s("sleep"), {s("300")});
    ASSERT_TRUE(owner.waitForStarted());
    const X11TestDesktop::Window shown =
        desktop.open(X11TestDesktop::pattern(QSize(200, 150), 6), QPoint(1000, 200), s("Editor"),
                     owner.processId(), s("Appointed"));

    QCoro::Task<> start = coordinator->pickAndRecordApplication();
    SourcePickerOverlayView *view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (view = targets->sourcePicker().window()) != nullptr; }, 5000));
    PickerCard *card = nullptr;
    QStringList offered;
    for (PickerCard *each : view->cards()) {
        const QString name = static_cast<PickerWindowCard *>(each)->primary();
        offered.append(name);
        if (name.contains(s("Appointed"), Qt::CaseInsensitive))
            card = each;
    }
    ASSERT_TRUE(card) << "offered: " << offered.join(s(", ")).toStdString();
    mouse(card, QEvent::MouseButtonPress, card->rect().center());
    mouse(card, QEvent::MouseButtonRelease, card->rect().center());
    EXPECT_EQ(recordAndStop(std::move(start)), secondMonitor.size());

    desktop.close(shown);
    owner.kill();
    owner.waitForFinished();
}

TEST_F(StartFlowsX11Test, TheScreenPickerOffersBothMonitorsAndRecordsThePickedOne)
{
    setTwoMonitors();
    QCoro::Task<> start = coordinator->pickAndRecordScreen();
    SourcePickerOverlayView *view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (view = targets->sourcePicker().window()) != nullptr; }, 5000));
    ASSERT_EQ(view->cards().size(), 2);
    PickerCard *second = nullptr;
    for (PickerCard *each : view->cards()) {
        if (!static_cast<MonitorCard *>(each)->isPrimary())
            second = each;
    }
    ASSERT_TRUE(second);
    mouse(second, QEvent::MouseButtonPress, second->rect().center());
    mouse(second, QEvent::MouseButtonRelease, second->rect().center());
    EXPECT_EQ(recordAndStop(std::move(start)), secondMonitor.size());
}

TEST_F(StartFlowsX11Test, WithOneDisplayTheScreenPickerIsSkipped)
{
    QSignalSpy presented(&targets->sourcePicker(), &SourcePickerOverlayController::presented);
    movePointer(QPoint(700, 400));
    EXPECT_EQ(recordAndStop(coordinator->pickAndRecordScreen()), wholeScreen.size());
    EXPECT_EQ(presented.size(), 0);
}

TEST_F(StartFlowsX11Test, ACancelledPickerStartsNothing)
{
    setTwoMonitors();
    for (bool window : {true, false}) {
        SCOPED_TRACE(window ? "window picker" : "screen picker");
        QCoro::Task<> start =
            window ? coordinator->pickAndRecordWindow() : coordinator->pickAndRecordScreen();
        SourcePickerOverlayView *view = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (view = targets->sourcePicker().window()) != nullptr; }, 5000));
        key(view, Qt::Key_Escape);
        awaitTask(std::move(start), 10000);
        EXPECT_FALSE(targets->sourcePicker().isShowing());
        EXPECT_EQ(coordinator->status().state, RecordingState::idle);
        EXPECT_FALSE(coordinator->status().errorMessage.has_value());
    }
    EXPECT_TRUE(opened.isEmpty());
}
