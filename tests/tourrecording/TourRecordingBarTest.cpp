// The floating SOP recording bar under the session's window manager: where it sits, what
// it shows while recording and paused, replacing it, and that its buttons, tool tips and
// dragging work without ever taking the focus from the window the user types in.

#include "tourrecording/TourRecordingBar.h"

#include "recording/RecordingBarKit.h"
#include "support/ServedTools.h"
#include "support/TestArtifacts.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "ui/FontRegistrar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QImage grabScreen(const QRect &area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// What the window manager announces as the active window, as `xprop -root` reads it; 0
// for none.
quint64 activeWindowOnDisplay()
{
    const ToolRun run = runTool(s("xprop"), {s("-root"), s("_NET_ACTIVE_WINDOW")});
    const auto match =
        QRegularExpression(s("window id # (0x[0-9a-f]+)")).match(QString::fromLatin1(run.output));
    return match.hasMatch() ? match.captured(1).toULongLong(nullptr, 16) : 0;
}

// Viewable windows on the display titled like the bar.
QList<quint64> barWindowsOnDisplay()
{
    const ToolRun run =
        runTool(s("xdotool"), {s("search"), s("--onlyvisible"), s("--name"), s("^SOP recording$")});
    QList<quint64> ids;
    for (const QString &line : QString::fromLatin1(run.output).split(u'\n', Qt::SkipEmptyParts))
        ids.append(line.toULongLong());
    return ids;
}

quint64 xid(const QWidget *window)
{
    return window->winId();
}

std::string colourName(QRgb pixel)
{
    return QColor(pixel).name().toStdString();
}

RecordingBarButton *button(QWidget *bar, const QString &help)
{
    const auto buttons = bar->findChildren<RecordingBarButton *>();
    for (RecordingBarButton *candidate : buttons) {
        if (candidate->help() == help)
            return candidate;
    }
    return nullptr;
}

QPoint centreOf(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// A window the user types in, active with its input focused.
struct TypingWindow
{
    QWidget window;
    QLineEdit *input = new QLineEdit(&window);

    TypingWindow()
    {
        (new QVBoxLayout(&window))->addWidget(input);
        window.setWindowTitle(s("Typing here"));
        window.setGeometry(200, 200, 400, 120);
    }

    bool activate()
    {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        input->setFocus();
        return true;
    }
};

class TourRecordingBarTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FontRegistrar::registerAll(); }

    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs the test session's display";
    }

    void TearDown() override
    {
        panel.hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Away from where the bar was, so no hover or tool tip carries over.
        movePointer(QPoint(5, 5));
    }

    // Shows the bar with actions that note `name` and what was pressed.
    QWidget *showBar(const QString &name)
    {
        panel.show([this, name] { calls.append(name + s(" pause")); },
                   [this, name] { calls.append(name + s(" stop")); },
                   [this, name] { calls.append(name + s(" discard")); });
        QWidget *bar = panel.window();
        if (bar && QTest::qWaitForWindowExposed(bar))
            QTest::qWait(150);
        return bar;
    }

    // A left click through the X server, where the pointer really is.
    void clickAt(QPoint global)
    {
        const qsizetype before = calls.size();
        movePointer(global);
        ASSERT_TRUE(xdotool({s("click"), s("1")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() > before; }, 3000));
        QTest::qWait(200);
    }

    TourRecordingBarPanel panel;
    QStringList calls;
};

} // namespace

TEST(TourRecordingBarControllerTest, AnnouncesPauseOnlyWhenItChanges)
{
    TourRecordingBarController controller;
    QSignalSpy spy(&controller, &TourRecordingBarController::pausedChanged);
    for (bool paused : {false, true, true, false, false})
        controller.setPaused(paused);
    ASSERT_EQ(spy.size(), 2);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(spy.at(1).at(0).toBool());
    EXPECT_FALSE(controller.isPaused());
    // Untouched actions do nothing rather than fail.
    controller.onTogglePause();
    controller.onStop();
    controller.onDiscard();
}

TEST(TourRecordingBarFrameTest, AtLeastTheMinimumCentredAboveTheBottom)
{
    const struct
    {
        const char *name;
        QSize fitting;
        QSize size;
    } sizes[] = {
        {"smaller content keeps the minimum", {100, 30}, {240, 44}},
        {"wider content widens the bar", {401, 30}, {401, 44}},
        {"taller content heightens the bar", {200, 60}, {240, 60}},
    };
    const QRect screens[] = {
        QRect(0, 24, 1440, 876),    // a work area under a top panel
        QRect(1440, 0, 1920, 1040), // a second screen right of the first, dock below
    };
    for (const QRect &screen : screens) {
        for (const auto &row : sizes) {
            SCOPED_TRACE(row.name);
            const QRect frame = TourRecordingBarPanel::frameFor(row.fitting, screen);
            EXPECT_EQ(frame.size(), row.size);
            EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);
            EXPECT_EQ(frame.y() + frame.height(), screen.y() + screen.height() - 24);
        }
    }
}

TEST_F(TourRecordingBarTest, SitsCentredAboveTheBottomOnEveryWorkspace)
{
    QWidget *bar = showBar(s("one"));
    ASSERT_NE(bar, nullptr);
    // The real content is wider than the minimum and sets the size.
    EXPECT_EQ(bar->geometry(), TourRecordingBarPanel::frameFor(bar->sizeHint(), available()));
    EXPECT_GT(bar->width(), TourRecordingBarPanel::minimumWidth);
    EXPECT_GE(bar->height(), TourRecordingBarPanel::minimumHeight);

    // Where the window manager really put it.
    const QString id = QString::number(xid(bar));
    const QString info = QString::fromLatin1(runTool(s("xwininfo"), {s("-id"), id}).output);
    const auto number = [&](const char *label) {
        const auto match = QRegularExpression(s(label) + s(":\\s+(-?\\d+)")).match(info);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    const QRect onScreen(number("Absolute upper-left X"), number("Absolute upper-left Y"),
                         number("Width"), number("Height"));
    EXPECT_LE(std::abs(onScreen.center().x() - available().center().x()), 1) << info.toStdString();
    EXPECT_EQ(onScreen.y() + onScreen.height(), available().y() + available().height() - 24)
        << info.toStdString();

    // On every workspace and out of the taskbar.
    const QString props = QString::fromLatin1(runTool(s("xprop"), {s("-id"), id}).output);
    EXPECT_TRUE(props.contains(s("_NET_WM_STATE_STICKY")) ||
                props.contains(s("_NET_WM_DESKTOP(CARDINAL) = 4294967295")))
        << props.toStdString();
    EXPECT_TRUE(props.contains(s("_NET_WM_STATE_SKIP_TASKBAR"))) << props.toStdString();
    EXPECT_TRUE(props.contains(s("_NET_WM_STATE_ABOVE"))) << props.toStdString();
}

TEST_F(TourRecordingBarTest, ShowsRecordingAndPausedAndSavesPictures)
{
    const QImage desktop = grabScreen(QGuiApplication::primaryScreen()->geometry());
    QWidget *bar = showBar(s("one"));
    ASSERT_NE(bar, nullptr);
    auto *label = bar->findChild<QLabel *>();
    auto *dot = bar->findChild<RecordingBarStatusDot *>();
    ASSERT_NE(label, nullptr);
    ASSERT_NE(dot, nullptr);
    ASSERT_NE(button(bar, s("Stop & save SOP")), nullptr);
    ASSERT_NE(button(bar, s("Cancel recording")), nullptr);
    RecordingBarButton *toggle = button(bar, s("Pause"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(label->text(), s("Recording SOP"));
    EXPECT_EQ(toggle->symbol(), SystemSymbol::pauseFill);

    // Recording: the dot pulses between full and 0.3 opacity, back and forth.
    qreal dimmest = 1;
    qreal brightest = 0;
    for (int i = 0; i < 36; ++i) {
        QTest::qWait(50);
        dimmest = std::min(dimmest, dot->dotOpacity());
        brightest = std::max(brightest, dot->dotOpacity());
    }
    EXPECT_LT(dimmest, 0.4);
    EXPECT_GT(brightest, 0.9);
    EXPECT_GE(dimmest, RecordingBarStatusDot::dimmestOpacity - 1e-6);

    ASSERT_TRUE(QDir().mkpath(artifactsFolder()));
    const QImage recording = grabScreen(bar->geometry());
    EXPECT_TRUE(recording.save(artifactsFolder() + s("/sop-recording-bar-recording.png")));
    // No compositing manager in the session: the window is cut to the plate, so its
    // corners show the desktop rather than a black box.
    for (const QPoint corner :
         {QPoint(1, 1), QPoint(recording.width() - 2, 1), QPoint(1, recording.height() - 2),
          QPoint(recording.width() - 2, recording.height() - 2)}) {
        SCOPED_TRACE(corner.x() * 1000 + corner.y());
        EXPECT_EQ(colourName(recording.pixel(corner)),
                  colourName(desktop.pixel(bar->geometry().topLeft() + corner)));
    }
    // The plate itself is nearly black.
    EXPECT_LT(qGray(recording.pixel(bar->width() / 2, 8)), 40);

    panel.controller().setPaused(true);
    QTest::qWait(200);
    EXPECT_EQ(label->text(), s("SOP paused"));
    EXPECT_EQ(toggle->help(), s("Resume"));
    EXPECT_EQ(toggle->symbol(), SystemSymbol::playFill);
    // Paused: dim and still.
    EXPECT_FALSE(dot->isPulsing());
    EXPECT_DOUBLE_EQ(dot->dotOpacity(), RecordingBarStatusDot::pausedOpacity);
    QTest::qWait(300);
    EXPECT_DOUBLE_EQ(dot->dotOpacity(), RecordingBarStatusDot::pausedOpacity);
    // The label is never cut short, and the plate stays inside the window.
    EXPECT_GE(label->width(), label->sizeHint().width());
    EXPECT_TRUE(bar->rect().contains(label->parentWidget()->geometry()));

    const QImage paused = grabScreen(bar->geometry());
    EXPECT_TRUE(paused.save(artifactsFolder() + s("/sop-recording-bar-paused.png")));
    // A dimmed orange dot on the dark plate.
    const QRgb centre = paused.pixel(dot->mapTo(bar, dot->rect().center()));
    EXPECT_GT(qRed(centre), qBlue(centre) + 40);
    EXPECT_LT(qRed(centre), 150);

    // Resumed, it pulses again.
    panel.controller().setPaused(false);
    EXPECT_TRUE(dot->isPulsing());
    EXPECT_EQ(label->text(), s("Recording SOP"));
    EXPECT_EQ(toggle->help(), s("Pause"));
}

TEST_F(TourRecordingBarTest, ASecondShowReplacesTheBarAndStartsRecordingAgain)
{
    QPointer<QWidget> first = showBar(s("first"));
    ASSERT_TRUE(first);
    panel.controller().setPaused(true);
    ASSERT_EQ(first->findChild<QLabel *>()->text(), s("SOP paused"));

    QWidget *second = showBar(s("second"));
    ASSERT_NE(second, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_EQ(barWindowsOnDisplay(), QList<quint64>{xid(second)});

    EXPECT_FALSE(panel.controller().isPaused());
    EXPECT_EQ(second->findChild<QLabel *>()->text(), s("Recording SOP"));
    RecordingBarButton *toggle = button(second, s("Pause"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->symbol(), SystemSymbol::pauseFill);

    QTest::mouseClick(button(second, s("Stop & save SOP")), Qt::LeftButton);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(calls, (QStringList{s("second stop"), s("second pause")}));

    // A button runs the action in place when pressed, not the one it was built with.
    panel.controller().onDiscard = [this] { calls.append(s("replaced discard")); };
    QTest::mouseClick(button(second, s("Cancel recording")), Qt::LeftButton);
    EXPECT_EQ(calls.last(), s("replaced discard"));
}

TEST_F(TourRecordingBarTest, ClickingItsButtonsRunsTheActionsWithoutTakingTheFocus)
{
    TypingWindow typing;
    ASSERT_TRUE(typing.activate());
    const quint64 active = activeWindowOnDisplay();
    ASSERT_EQ(active, xid(&typing.window));

    // As the recording's owner does: pausing flips the bar, cancelling takes it away,
    // from inside the bar's own click.
    panel.show(
        [this] {
            calls.append(s("pause"));
            panel.controller().setPaused(!panel.controller().isPaused());
        },
        [this] { calls.append(s("stop")); },
        [this] {
            calls.append(s("discard"));
            panel.hide();
        });
    QPointer<QWidget> bar = panel.window();
    ASSERT_TRUE(bar && QTest::qWaitForWindowExposed(bar));
    QTest::qWait(200);
    EXPECT_EQ(activeWindowOnDisplay(), active) << "showing it";

    for (const char *help : {"Pause", "Resume", "Stop & save SOP"}) {
        SCOPED_TRACE(help);
        RecordingBarButton *pressed = button(bar, s(help));
        ASSERT_NE(pressed, nullptr);
        clickAt(centreOf(pressed));
        EXPECT_EQ(activeWindowOnDisplay(), active);
        EXPECT_EQ(QApplication::activeWindow(), &typing.window);
    }
    EXPECT_EQ(calls, (QStringList{s("pause"), s("pause"), s("stop")}));

    // Typing still reaches the window the user works in.
    ASSERT_TRUE(xdotool({s("type"), s("--delay"), s("20"), s("sop")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return typing.input->text() == s("sop"); }, 3000))
        << typing.input->text().toStdString();

    clickAt(centreOf(button(bar, s("Cancel recording"))));
    EXPECT_EQ(calls.last(), s("discard"));
    EXPECT_EQ(panel.window(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(bar);
    EXPECT_TRUE(barWindowsOnDisplay().isEmpty());
    EXPECT_EQ(activeWindowOnDisplay(), active);
    ASSERT_TRUE(xdotool({s("type"), s("--delay"), s("20"), s("!")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return typing.input->text() == s("sop!"); }, 3000));
}

TEST_F(TourRecordingBarTest, ShowsHelpAndHoverThoughNeverActive)
{
    QWidget *bar = showBar(s("one"));
    ASSERT_NE(bar, nullptr);
    RecordingBarButton *cancel = button(bar, s("Cancel recording"));
    ASSERT_NE(cancel, nullptr);
    // A point on the button's own plate, off its symbol.
    const QPoint plate(4, cancel->height() / 2);
    const int resting = qGray(cancel->grab().toImage().pixel(plate));

    // Onto the button and a little within it, as a hand moves: tool tips wait for motion
    // over the control, not just for the pointer's arrival.
    movePointer(centreOf(cancel) - QPoint(6, 0));
    QTest::qWait(50);
    movePointer(centreOf(cancel));
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return QToolTip::isVisible() && QToolTip::text() == s("Cancel recording"); }, 4000))
        << QToolTip::text().toStdString();
    const int hovered = qGray(cancel->grab().toImage().pixel(plate));
    EXPECT_GT(hovered, resting + 10) << "resting " << resting << ", hovered " << hovered;
    EXPECT_NE(QApplication::activeWindow(), bar);
}

TEST_F(TourRecordingBarTest, DraggingTheBackgroundMovesTheBar)
{
    TypingWindow typing;
    ASSERT_TRUE(typing.activate());
    const quint64 active = activeWindowOnDisplay();
    QWidget *bar = showBar(s("one"));
    ASSERT_NE(bar, nullptr);
    const QPoint start = bar->pos();
    auto *grip = bar->findChild<DragGrip *>();
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(grip->toolTip(), s("Drag to move"));

    // Each step apart, so the bar can hand the drag to the window manager in between.
    const QPoint from = centreOf(grip);
    movePointer(from);
    ASSERT_TRUE(xdotool({s("mousedown"), s("1")}));
    QTest::qWait(200);
    const QPoint delta(-150, -200);
    for (int step = 1; step <= 5; ++step) {
        movePointer(from + delta * step / 5);
        QTest::qWait(50);
    }
    ASSERT_TRUE(xdotool({s("mouseup"), s("1")}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (bar->pos() - (start + delta)).manhattanLength() <= 2; }, 3000))
        << "at " << bar->pos().x() << "," << bar->pos().y();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(activeWindowOnDisplay(), active);
}
