// The floating control bar of a screen recording over a stand-in for the coordinator:
// the microphone meter's bars, which controls show for each kind of recording, their
// looks as the status changes, where the bar sits, that each button calls its operation,
// and the microphone menu over the session's sound server.

#include "platform/MediaDeviceCatalog.h"
#include "recording/RecordingBarKit.h"
#include "screenrecording/FakeRecordingControls.h"
#include "screenrecording/MicLevelMeter.h"
#include "screenrecording/RecordingControlsWindow.h"
#include "support/ServedTools.h"
#include "support/TestArtifacts.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "ui/FontRegistrar.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <set>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

namespace {

using Bar = MicLevelMeter::Bar;

std::string barsText(const QList<Bar> &bars)
{
    std::string text;
    for (Bar bar : bars)
        text += bar == Bar::unlit ? '.' : bar == Bar::green ? 'g' : 'r';
    return text;
}

RecordingStatus recording(RecordMode mode = RecordMode::video)
{
    RecordingStatus status;
    status.state = RecordingState::recording;
    status.recordMode = mode;
    status.capturesMicrophone = true;
    status.capturesSystemAudio = true;
    status.cameraAvailableThisRecording = true;
    status.cameraBubbleEnabled = true;
    return status;
}

class ControlsWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FontRegistrar::registerAll(); }

    void TearDown() override { window.reset(); }

    RecordingControlsWindow &open(const RecordingStatus &status)
    {
        controls.setStatus(status);
        window = std::make_unique<RecordingControlsWindow>(controls);
        return *window;
    }

    bool shown(const QWidget *item) const { return item->isVisibleTo(window.get()); }

    FakeRecordingControls controls;
    std::unique_ptr<RecordingControlsWindow> window;
};

} // namespace

TEST(MicLevelMeterTest, LightsBarsFromTheLeftAndAllRedNearTheTop)
{
    const struct
    {
        double displayed;
        const char *bars;
    } rows[] = {
        {0, "...."},  {0.12, "...."}, {0.2, "g..."},  {0.38, "gg.."}, {0.5, "gg.."},
        {0.7, "ggg."}, {0.85, "ggg."}, {0.86, "rrr."}, {0.88, "rrrr"}, {0.9, "rrrr"}, {1, "rrrr"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.displayed);
        EXPECT_EQ(barsText(MicLevelMeter::bars(row.displayed, 4)), row.bars);
    }
    EXPECT_TRUE(MicLevelMeter::bars(1, 0).isEmpty());
    EXPECT_TRUE(MicLevelMeter::bars(1, -2).isEmpty());
    EXPECT_EQ(barsText(MicLevelMeter::bars(0.5, 2)), "g.");
    EXPECT_EQ(barsText(MicLevelMeter::bars(0.9, 2)), "rr");
}

TEST(MicLevelMeterTest, ASixthOfFullScaleFillsTheMeter)
{
    const struct
    {
        double level;
        double displayed;
    } rows[] = {
        {0, 0},
        {0.2 / 6, 0.2},
        {1.0 / 6, 1},
        {0.5, 1},
        {-0.1, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.level);
        EXPECT_NEAR(MicLevelMeter::displayedLevel(row.level), row.displayed, 1e-9);
    }
}

TEST(MicLevelMeterTest, MovesToANewLevelWithinAFewFrames)
{
    MicLevelMeter meter;
    EXPECT_EQ(meter.size(), QSize(22, 18));
    EXPECT_EQ(meter.toolTip(), s("Microphone input level"));
    meter.setLevel(0.9 / 6);
    EXPECT_EQ(meter.level(), 0.9 / 6);
    EXPECT_TRUE(QTest::qWaitFor([&] { return barsText(meter.currentBars()) == "rrrr"; }, 1000));
    meter.setLevel(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return barsText(meter.currentBars()) == "...."; }, 1000));
}

TEST_F(ControlsWindowTest, ShowsTheControlsOfTheRecordingsKind)
{
    enum Item { meter, camera, microphone, systemAudio };
    const auto without = [](RecordingStatus status, bool RecordingStatus::*flag) {
        status.*flag = false;
        return status;
    };
    const struct
    {
        const char *name;
        RecordingStatus status;
        // Shown beyond the dot, time, pause, stop and cancel, which always are.
        std::set<Item> shown;
    } rows[] = {
        {"MP4 with everything", recording(), {meter, camera, microphone, systemAudio}},
        {"GIF: the screen alone, whatever the flags", recording(RecordMode::gif), {}},
        {"MP4 without microphone", without(recording(), &RecordingStatus::capturesMicrophone),
         {camera, systemAudio}},
        {"MP4 without system audio", without(recording(), &RecordingStatus::capturesSystemAudio),
         {meter, camera, microphone}},
        {"MP4 without a camera", without(recording(), &RecordingStatus::cameraAvailableThisRecording),
         {meter, microphone, systemAudio}},
        {"MP4 with the bubble hidden", without(recording(), &RecordingStatus::cameraBubbleEnabled),
         {meter, camera, microphone, systemAudio}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RecordingControlsWindow &bar = open(row.status);
        for (QWidget *always : std::initializer_list<QWidget *>{bar.statusDot(), bar.elapsedLabel(),
                                                                bar.pauseButton(), bar.stopButton(),
                                                                bar.cancelButton()})
            EXPECT_TRUE(shown(always)) << always->metaObject()->className();
        EXPECT_EQ(shown(bar.meter()), row.shown.count(meter) == 1);
        EXPECT_EQ(shown(bar.cameraButton()), row.shown.count(camera) == 1);
        EXPECT_EQ(shown(bar.cameraChooser()), row.shown.count(camera) == 1);
        EXPECT_EQ(shown(bar.microphoneButton()), row.shown.count(microphone) == 1);
        EXPECT_EQ(shown(bar.microphoneChooser()), row.shown.count(microphone) == 1);
        EXPECT_EQ(shown(bar.systemAudioButton()), row.shown.count(systemAudio) == 1);
    }
}

TEST_F(ControlsWindowTest, FollowsTheStatusAsItChanges)
{
    RecordingControlsWindow &bar = open(recording());
    RecordingBarButton *pause = bar.pauseButton();
    EXPECT_EQ(pause->symbol(), SystemSymbol::pauseFill);
    EXPECT_EQ(pause->help(), s("Pause Recording"));
    EXPECT_FALSE(bar.statusDot()->isPaused());
    EXPECT_EQ(bar.stopButton()->help(), s("Stop Recording"));
    EXPECT_EQ(bar.cancelButton()->help(), s("Cancel (discard recording)"));
    EXPECT_EQ(bar.cameraChooser()->help(), s("Choose Camera"));
    EXPECT_EQ(bar.microphoneChooser()->help(), s("Choose Microphone"));

    // Minutes are never folded into hours.
    for (const auto &[seconds, text] : {std::pair{0, "0:00"}, {65, "1:05"}, {3600, "60:00"}, {4503, "75:03"}}) {
        RecordingStatus status = controls.status();
        status.elapsedSeconds = seconds;
        controls.setStatus(status);
        EXPECT_EQ(bar.elapsedLabel()->text(), s(text));
    }
    EXPECT_GE(bar.elapsedLabel()->width(), RecordingControlsWindow::elapsedMinimumWidth);

    const QColor white(Qt::white);
    const QColor red = RecordingBarColor::red;
    const struct
    {
        const char *name;
        bool RecordingStatus::*flag;
        RecordingBarButton *(RecordingControlsWindow::*button)() const;
        SystemSymbol on, off;
        QColor onTint, offTint;
        const char *onHelp, *offHelp;
    } toggles[] = {
        {"camera", &RecordingStatus::cameraBubbleEnabled, &RecordingControlsWindow::cameraButton,
         SystemSymbol::videoFill, SystemSymbol::videoSlashFill, white, red, "Hide Camera", "Show Camera"},
        {"microphone", &RecordingStatus::isMicMuted, &RecordingControlsWindow::microphoneButton,
         SystemSymbol::micSlashFill, SystemSymbol::micFill, red, white, "Unmute Mic", "Mute Mic"},
        {"system audio", &RecordingStatus::isSystemAudioMuted, &RecordingControlsWindow::systemAudioButton,
         SystemSymbol::speakerSlashFill, SystemSymbol::speakerWave2Fill, red, white, "Unmute System Audio",
         "Mute System Audio"},
    };
    for (const auto &toggle : toggles) {
        SCOPED_TRACE(toggle.name);
        RecordingBarButton *button = (bar.*toggle.button)();
        for (bool on : {true, false, true}) {
            RecordingStatus status = controls.status();
            status.*toggle.flag = on;
            controls.setStatus(status);
            EXPECT_EQ(button->symbol(), on ? toggle.on : toggle.off);
            EXPECT_EQ(button->tint(), on ? toggle.onTint : toggle.offTint);
            EXPECT_EQ(button->help(), s(on ? toggle.onHelp : toggle.offHelp));
        }
    }

    // A muted microphone shows no level, however loud the input.
    RecordingStatus loud = controls.status();
    loud.isMicMuted = false;
    loud.micLevel = 0.9 / 6;
    controls.setStatus(loud);
    EXPECT_TRUE(QTest::qWaitFor([&] { return barsText(bar.meter()->currentBars()) == "rrrr"; }, 1000));
    loud.isMicMuted = true;
    controls.setStatus(loud);
    EXPECT_TRUE(QTest::qWaitFor([&] { return barsText(bar.meter()->currentBars()) == "...."; }, 1000));
    EXPECT_EQ(bar.meter()->level(), 0);

    RecordingStatus paused = controls.status();
    paused.state = RecordingState::paused;
    controls.setStatus(paused);
    EXPECT_EQ(pause->symbol(), SystemSymbol::playFill);
    EXPECT_EQ(pause->help(), s("Resume Recording"));
    EXPECT_TRUE(bar.statusDot()->isPaused());
    paused.state = RecordingState::recording;
    controls.setStatus(paused);
    EXPECT_EQ(pause->symbol(), SystemSymbol::pauseFill);
    EXPECT_FALSE(bar.statusDot()->isPaused());
}

TEST(ControlsWindowFrameTest, AtLeastTheMinimumCentredBelowTheTop)
{
    const struct
    {
        const char *name;
        QSize fitting;
        QSize size;
    } sizes[] = {
        {"smaller content keeps the minimum", {100, 30}, {240, 44}},
        {"wider content widens the bar", {401, 30}, {401, 44}},
        {"taller content heightens the bar", {200, 52}, {240, 52}},
    };
    const QRect screens[] = {
        QRect(0, 0, 1920, 1080),   // nothing reserved
        QRect(0, 27, 1440, 873),   // a work area under a top panel
        QRect(1440, 0, 1920, 1040), // a second screen right of the first, dock below
    };
    for (const QRect &screen : screens) {
        for (const auto &row : sizes) {
            SCOPED_TRACE(row.name);
            const QRect frame = RecordingControlsWindow::frameFor(row.fitting, screen);
            EXPECT_EQ(frame.size(), row.size);
            EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);
            EXPECT_EQ(frame.top(), screen.top() + 12);
        }
    }
}

TEST_F(ControlsWindowTest, SitsCentredBelowTheTopOfThePrimaryScreen)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (RecordMode mode : {RecordMode::gif, RecordMode::video}) {
        SCOPED_TRACE(mode == RecordMode::gif ? "GIF" : "MP4");
        RecordingControlsWindow &bar = open(recording(mode));
        EXPECT_TRUE(bar.windowFlags().testFlag(Qt::Tool));
        EXPECT_TRUE(bar.windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(bar.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        QTest::qWait(100);
        EXPECT_GE(bar.width(), 240);
        EXPECT_GE(bar.height(), 44);
        EXPECT_LE(std::abs(bar.geometry().center().x() - available.center().x()), 1);
        EXPECT_EQ(bar.geometry().top(), available.top() + 12);
        EXPECT_EQ(bar.geometry(), RecordingControlsWindow::frameFor(bar.sizeHint(), available));
        // Every control has its whole size: nothing is squeezed.
        for (QWidget *button : bar.findChildren<RecordingBarButton *>())
            EXPECT_EQ(button->size(), RecordingBarButton::frameSize);
    }
    // The small GIF bar is held at the minimum width; the full MP4 bar is wider.
    EXPECT_GT(window->width(), 240);

    ASSERT_TRUE(QDir().mkpath(artifactsFolder()));
    RecordingStatus status = recording();
    status.elapsedSeconds = 754;
    status.micLevel = 0.5 / 6;
    status.isSystemAudioMuted = true;
    controls.setStatus(status);
    QTest::qWait(200);
    EXPECT_TRUE(window->grab().save(artifactsFolder() + s("/recording-controls-bar.png")));
    status.state = RecordingState::paused;
    status.cameraBubbleEnabled = false;
    controls.setStatus(status);
    QTest::qWait(200);
    EXPECT_TRUE(window->grab().save(artifactsFolder() + s("/recording-controls-bar-paused.png")));
    open(recording(RecordMode::gif)).show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(window->grab().save(artifactsFolder() + s("/recording-controls-bar-gif.png")));
}

TEST_F(ControlsWindowTest, FloatsOnEveryWorkspaceAndMovesByItsBackground)
{
    // The window the user works in keeps the keyboard throughout.
    QWidget typing;
    auto *input = new QLineEdit(&typing);
    (new QVBoxLayout(&typing))->addWidget(input);
    typing.setGeometry(200, 300, 400, 120);
    typing.show();
    typing.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&typing));
    input->setFocus();

    RecordingControlsWindow &bar = open(recording());
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QTest::qWait(150);

    const QString props =
        QString::fromLatin1(runTool(s("xprop"), {s("-id"), QString::number(bar.winId())}).output);
    EXPECT_TRUE(props.contains(s("_NET_WM_STATE_STICKY")) ||
                props.contains(s("_NET_WM_DESKTOP(CARDINAL) = 4294967295")))
        << props.toStdString();
    EXPECT_TRUE(props.contains(s("_NET_WM_STATE_SKIP_TASKBAR"))) << props.toStdString();
    EXPECT_TRUE(props.contains(s("_NET_WM_STATE_ABOVE"))) << props.toStdString();

    // Taken by the plate between the time and the meter, where no control is.
    const QPoint start = bar.pos();
    QLabel *time = bar.elapsedLabel();
    const QPoint from = time->mapToGlobal(QPoint(time->width() + 2, time->height() / 2));
    movePointer(from);
    ASSERT_TRUE(xdotool({s("mousedown"), s("1")}));
    QTest::qWait(200);
    const QPoint delta(-120, 160);
    for (int step = 1; step <= 5; ++step) {
        movePointer(from + delta * step / 5);
        QTest::qWait(50);
    }
    ASSERT_TRUE(xdotool({s("mouseup"), s("1")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return (bar.pos() - (start + delta)).manhattanLength() <= 2; }, 3000))
        << "at " << bar.pos().x() << "," << bar.pos().y();
    EXPECT_TRUE(controls.calls.isEmpty()) << controls.calls.join(u' ').toStdString();

    // A real click on a control runs it and leaves the focus where it was.
    movePointer(bar.pauseButton()->mapToGlobal(bar.pauseButton()->rect().center()));
    ASSERT_TRUE(xdotool({s("click"), s("1")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controls.calls.isEmpty(); }, 3000));
    EXPECT_EQ(controls.calls, QStringList{s("pauseRecording")});
    QTest::qWait(100);
    EXPECT_EQ(QApplication::activeWindow(), &typing);
    ASSERT_TRUE(xdotool({s("type"), s("--delay"), s("20"), s("rec")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return input->text() == s("rec"); }, 3000)) << input->text().toStdString();
    movePointer(QPoint(5, 5));
}

TEST_F(ControlsWindowTest, EachButtonCallsItsOperation)
{
    RecordingControlsWindow &bar = open(recording());
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const struct
    {
        RecordingBarButton *button;
        RecordingState state;
        const char *call;
    } rows[] = {
        {bar.cameraButton(), RecordingState::recording, "toggleCameraBubble"},
        {bar.microphoneButton(), RecordingState::recording, "toggleMicMute"},
        {bar.systemAudioButton(), RecordingState::recording, "toggleSystemAudioMute"},
        {bar.pauseButton(), RecordingState::recording, "pauseRecording"},
        {bar.pauseButton(), RecordingState::paused, "resumeRecording"},
        {bar.stopButton(), RecordingState::recording, "stopRecording"},
        {bar.stopButton(), RecordingState::paused, "stopRecording"},
        {bar.cancelButton(), RecordingState::paused, "cancelRecording"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.call);
        RecordingStatus status = controls.status();
        status.state = row.state;
        controls.setStatus(status);
        controls.calls.clear();
        QTest::mouseClick(row.button, Qt::LeftButton);
        // Stop and cancel wait for the click to return.
        QCoreApplication::processEvents();
        EXPECT_EQ(controls.calls, QStringList{s(row.call)});
    }
}

TEST_F(ControlsWindowTest, EndingTheRecordingFromItsOwnButtonTakesTheBarDown)
{
    for (const char *end : {"stopRecording", "cancelRecording"}) {
        SCOPED_TRACE(end);
        RecordingControlsWindow &bar = open(recording());
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        // As the coordinator does: the end of the recording drops the bar at once.
        controls.onCall = [this](const QString &call) {
            if (call == u"stopRecording" || call == u"cancelRecording")
                window.reset();
        };
        controls.calls.clear();
        QTest::mouseClick(QString::fromUtf8(end) == u"stopRecording" ? bar.stopButton() : bar.cancelButton(),
                          Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window; }, 1000));
        EXPECT_EQ(controls.calls, QStringList{s(end)});
        controls.onCall = nullptr;
    }
}

TEST_F(ControlsWindowTest, OutlivingTheControlsItCallsNothing)
{
    auto owned = std::make_unique<FakeRecordingControls>();
    owned->setStatus(recording());
    RecordingControlsWindow bar(*owned);
    owned.reset();
    for (QAbstractButton *button : bar.findChildren<RecordingBarButton *>())
        QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(bar.elapsedLabel()->text(), s("0:00"));
}

TEST_F(ControlsWindowTest, MicrophoneMenuListsTheSessionsMicrophonesAndSelectsOne)
{
    controls.microphoneID = s("orv_mic");
    RecordingControlsWindow &bar = open(recording());
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));

    const auto openMenu = [](RecordingBarDeviceChevron *chooser) -> QMenu * {
        QTest::mouseClick(chooser, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return chooser->openMenu() && chooser->openMenu()->isVisible(); }, 3000))
            return nullptr;
        return chooser->openMenu();
    };
    const auto rowsOf = [](QMenu *menu) {
        QStringList rows;
        for (QAction *action : menu->actions())
            rows.append((action->isChecked() ? s("* ") : s("  ")) + action->data().toString() + s(" ") +
                        action->text());
        return rows;
    };

    QMenu *menu = openMenu(bar.microphoneChooser());
    ASSERT_NE(menu, nullptr);
    QStringList ids;
    for (QAction *action : menu->actions())
        ids.append(action->data().toString());
    // The default row first, then what the sound server has, the saved one checked.
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().first()->text(), s("System default"));
    EXPECT_TRUE(ids.first().isEmpty());
    // Without the sound server's microphones the rows below are not there to pick.
    ASSERT_TRUE(ids.contains(s("orv_mic"))) << rowsOf(menu).join(u'\n').toStdString();
    ASSERT_TRUE(ids.contains(s("orv_mic2"))) << rowsOf(menu).join(u'\n').toStdString();
    EXPECT_EQ(ids.size(), MediaDeviceCatalog::microphones().size() + 1);
    for (QAction *action : menu->actions())
        EXPECT_EQ(action->isChecked(), action->data().toString() == s("orv_mic")) << action->text().toStdString();

    controls.calls.clear();
    menu->actions().at(ids.indexOf(s("orv_mic2")))->trigger();
    EXPECT_EQ(controls.calls, QStringList{s("selectMicrophone orv_mic2")});
    menu->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar.microphoneChooser()->openMenu(); }, 3000));

    // Read again at the next click: the check follows the last choice.
    controls.microphoneID = s("orv_mic2");
    menu = openMenu(bar.microphoneChooser());
    ASSERT_NE(menu, nullptr);
    for (QAction *action : menu->actions())
        EXPECT_EQ(action->isChecked(), action->data().toString() == s("orv_mic2")) << action->text().toStdString();
    controls.calls.clear();
    menu->actions().first()->trigger();
    EXPECT_EQ(controls.calls, QStringList{s("selectMicrophone ")});
    menu->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar.microphoneChooser()->openMenu(); }, 3000));

    // Without a camera the camera menu still offers its default row.
    menu = openMenu(bar.cameraChooser());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), MediaDeviceCatalog::cameras().size() + 1);
    EXPECT_EQ(menu->actions().first()->text(), s("Default (built-in camera)"));
    controls.calls.clear();
    menu->actions().first()->trigger();
    EXPECT_EQ(controls.calls, QStringList{s("selectCamera ")});
    menu->close();
}
