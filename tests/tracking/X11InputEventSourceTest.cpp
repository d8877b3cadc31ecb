// The XInput 2 source under the test session's display, driven by xdotool, with the
// activity monitor counting what it delivers; and the source against private X
// servers that lack what it needs or go away.

#include "platform/InputEventSource.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tracking/ActivityMonitor.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QWidget>

using Kind = InputEvent::Kind;

namespace {

class Recorder final : public InputEventSubscriber
{
public:
    void inputEvent(const InputEvent &event) override { events.push_back(event); }

    std::vector<InputEvent> of(Kind kind, std::optional<quint32> detail = {}) const
    {
        std::vector<InputEvent> matching;
        for (const InputEvent &event : events) {
            if (event.kind == kind && (!detail || event.detail == *detail))
                matching.push_back(event);
        }
        return matching;
    }

    std::vector<InputEvent> events;
};

int logLinesContaining(const LogCapture &log, const QString &text)
{
    int count = 0;
    for (const QString &line : log.lines())
        count += line.contains(text) ? 1 : 0;
    return count;
}

constexpr quint32 middleButton = 2;

// Lets stopped sample loops leave the clock before it goes: a stopped sleep wakes
// through the event loop.
void drainSleepers(const FakeClock &clock)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return clock.sleeperCount() == 0; }, 1000));
}

// DISPLAY pointed elsewhere for the life of the guard.
class DisplayOverride
{
public:
    explicit DisplayOverride(const QByteArray &display) : m_saved(qgetenv("DISPLAY"))
    {
        qputenv("DISPLAY", display);
    }
    ~DisplayOverride() { qputenv("DISPLAY", m_saved); }

private:
    QByteArray m_saved;
};

// An X server of the test's own, so that it can lack an extension or go away.
class PrivateXServer
{
public:
    explicit PrivateXServer(const QStringList &extraArguments = {})
    {
        m_process.start(s("Xvfb"), QStringList{s("-displayfd"), s("1"), s("-nolisten"), s("tcp"),
                                               s("-screen"), s("0"), s("320x240x24")} +
                                       extraArguments);
        QByteArray number;
        while (!number.contains('\n') && m_process.waitForReadyRead(10000))
            number += m_process.readAllStandardOutput();
        if (number.contains('\n'))
            m_display = ':' + number.trimmed();
    }
    ~PrivateXServer() { kill(); }

    QByteArray display() const { return m_display; }
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
    QByteArray m_display;
};

class X11InputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clicks land on a window of this test rather than on the window manager's
        // desktop, whose menus would open and take the pointer.
        target.setGeometry(200, 200, 600, 400);
        target.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
        ASSERT_TRUE(xdotool({s("mousemove"), s("400"), s("400")}));

        ASSERT_TRUE(source->start());
        source->subscribe(&recorder);
        monitor.start();
        ASSERT_TRUE(monitor.isRunning());
    }

    void TearDown() override
    {
        monitor.stop();
        drainSleepers(clock);
    }

    static bool xdotool(const QStringList &arguments)
    {
        const ToolRun run = runTool(s("xdotool"), arguments);
        if (run.exitCode != 0)
            ADD_FAILURE() << "xdotool " << arguments.join(u' ').toStdString() << ": "
                          << run.errors.toStdString();
        return run.exitCode == 0;
    }

    // Events come through the X server: waits until the last one of an action is in.
    bool waitFor(Kind kind, std::optional<quint32> detail = {})
    {
        return QTest::qWaitFor([&] { return !recorder.of(kind, detail).empty(); }, 5000);
    }

    // Runs xdotool with a middle click, which counts nothing, after the action: once
    // its release is in, so is everything the action caused.
    bool act(QStringList arguments)
    {
        arguments << s("click") << s("2");
        return xdotool(arguments) && waitFor(Kind::ButtonRelease, middleButton);
    }

    void startOver()
    {
        recorder.events.clear();
        monitor.sampleActivityLevel();
    }

    QWidget target;
    FakeClock clock;
    std::unique_ptr<InputEventSource> source = makeX11InputEventSource();
    Recorder recorder;
    ActivityMonitor monitor{*source, clock};
};

} // namespace

TEST_F(X11InputTest, AKeyCountsByItsPressAndModifiersAloneCountNothing)
{
    const struct
    {
        const char *key;
        bool modifier;
    } rows[] = {
        {"a", false},       {"Return", false},     {"F5", false},
        {"shift", true},    {"ctrl", true},        {"alt", true},
        {"super", true},    {"Shift_R", true},     {"ISO_Level3_Shift", true},
        {"Num_Lock", true}, {"Mode_switch", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key);
        startOver();
        ASSERT_TRUE(act({s("key"), s(row.key)}));

        // xdotool may press Shift_L along with Shift_R and release a modifier twice;
        // an ordinary key comes as one press and one release.
        const std::vector<InputEvent> presses = recorder.of(Kind::KeyPress);
        ASSERT_GE(presses.size(), 1u);
        if (!row.modifier) {
            EXPECT_EQ(presses.size(), 1u);
        }
        for (const InputEvent &press : presses)
            EXPECT_EQ(press.isModifier, row.modifier) << "keycode " << press.detail;
        EXPECT_FALSE(recorder.of(Kind::KeyRelease).empty());
        EXPECT_EQ(monitor.eventCount(), row.modifier ? 0 : 1);
    }
    // Num Lock was toggled on; put it back.
    xdotool({s("key"), s("Num_Lock")});
}

TEST_F(X11InputTest, AKeyMappedToAModifierMeanwhileCountsNothing)
{
    // Keycode 8 carries no symbol on the test display.
    ASSERT_EQ(runTool(s("xmodmap"), {s("-e"), s("keycode 8 = Hyper_R")}).exitCode, 0);
    const auto unmap = qScopeGuard([] { runTool(s("xmodmap"), {s("-e"), s("keycode 8 =")}); });
    startOver();
    ASSERT_TRUE(act({s("key"), s("Hyper_R")}));

    const std::vector<InputEvent> presses = recorder.of(Kind::KeyPress);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses.front().detail, 8u);
    EXPECT_TRUE(presses.front().isModifier);
    EXPECT_EQ(monitor.eventCount(), 0);
}

TEST_F(X11InputTest, ClicksCountByTheirPressAndWheelStepsOnceEach)
{
    const struct
    {
        quint32 button;
        qint64 counted;
    } rows[] = {{1, 1}, {3, 1}, {2, 0}, {4, 1}, {5, 1}, {6, 1}, {7, 1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.button);
        startOver();
        ASSERT_TRUE(xdotool({s("click"), QString::number(row.button)}));
        ASSERT_TRUE(waitFor(Kind::ButtonRelease, row.button));

        EXPECT_EQ(recorder.of(Kind::ButtonPress, row.button).size(), 1u);
        EXPECT_EQ(monitor.eventCount(), row.counted);
    }
}

TEST_F(X11InputTest, AMotionBurstCountsAtMostSixtyTimesASecondOfServerTime)
{
    // Bursts of twenty steps as fast as xdotool goes, with short pauses, so that the
    // whole spans several sixtieths of a second.
    QStringList burst;
    for (int i = 0; i < 200; ++i) {
        burst << s("mousemove_relative") << s("--") << QString::number((i % 2) ? 3 : -3)
              << QString::number((i % 2) ? 2 : -2);
        if (i % 20 == 19)
            burst << s("sleep") << s("0.02");
    }
    startOver();
    ASSERT_TRUE(act(burst));

    const std::vector<InputEvent> motions = recorder.of(Kind::Motion);
    ASSERT_GE(motions.size(), 100u);
    const quint32 spanMs = motions.back().time - motions.front().time;
    const qint64 counted = monitor.eventCount();
    EXPECT_GE(counted, 2) << spanMs << " ms";
    EXPECT_LE(counted, qint64(spanMs) * 60 / 1000 + 1) << spanMs << " ms";
    EXPECT_LT(counted, qint64(motions.size()) / 4) << spanMs << " ms";
}

// Pointer motion as a device makes it: XTest moves the pointer through the server's
// XTEST device, absolutely or relatively, as a mouse or a tablet would. A warp (what
// xdotool's absolute "mousemove" does: libxdo calls XWarpPointer) moves no device and
// makes no raw motion, so it counts nothing.
TEST_F(X11InputTest, PointerMotionThroughXTestRaisesTheLevelByItsCount)
{
    int screenNumber = 0;
    xcb_connection_t *x = xcb_connect(nullptr, &screenNumber);
    const auto closeX = qScopeGuard([x] { xcb_disconnect(x); });
    ASSERT_FALSE(xcb_connection_has_error(x));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;

    enum class Move { XTestAbsolute, XTestRelative, Warp };
    const struct {
        const char *name;
        Move move;
        bool counts;
    } rows[] = {
        {"XTest, absolute", Move::XTestAbsolute, true},
        {"XTest, relative", Move::XTestRelative, true},
        {"a warp", Move::Warp, false},
    };
    // 90 steps further apart than a sixtieth of a second: each one counts.
    constexpr int steps = 90;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        startOver();
        for (int i = 0; i < steps; ++i) {
            const auto px = int16_t(300 + (i % 40) * 5);
            const auto py = int16_t(300 + (i % 25) * 4);
            switch (row.move) {
            case Move::XTestAbsolute:
                xcb_test_fake_input(x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, px, py, 0);
                break;
            case Move::XTestRelative:
                xcb_test_fake_input(x, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE, (i % 2) ? 4 : -4, 3, 0);
                break;
            case Move::Warp:
                xcb_warp_pointer(x, XCB_NONE, root, 0, 0, 0, 0, px, py);
                break;
            }
            xcb_flush(x);
            QTest::qWait(25);
        }
        ASSERT_TRUE(act({}));

        const auto motions = qint64(recorder.of(Kind::Motion).size());
        const qint64 counted = monitor.eventCount();
        if (!row.counts) {
            EXPECT_EQ(motions, 0);
            EXPECT_EQ(monitor.sampleActivityLevel(), 0);
            continue;
        }
        EXPECT_EQ(motions, steps);
        // A step the server stamped less than 17 ms after the one before, when this
        // process was late, is left out.
        EXPECT_GE(counted, steps - 10);
        EXPECT_LE(counted, steps);
        const int level = monitor.sampleActivityLevel();
        EXPECT_EQ(level, int(counted * 100 / ActivityMonitor::expectedMaxEvents));
        EXPECT_GE(level, 26);
    }
}

// Held past the repeat delay. Whatever the server repeats for windows, its raw
// stream holds one press for the held key, so the key counts once.
TEST_F(X11InputTest, AHeldKeyCountsEveryPressTheServerSends)
{
    startOver();
    ASSERT_TRUE(act({s("keydown"), s("a"), s("sleep"), s("0.6"), s("keyup"), s("a")}));

    const quint32 keycode = recorder.of(Kind::KeyRelease).front().detail;
    const auto presses = qint64(recorder.of(Kind::KeyPress, keycode).size());
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(monitor.eventCount(), presses);
}

TEST_F(X11InputTest, StartingTwiceKeepsOneConnection)
{
    ASSERT_TRUE(source->start());
    EXPECT_TRUE(source->isRunning());
    startOver();
    // A second selection would deliver each event once more.
    ASSERT_TRUE(act({s("key"), s("b")}));
    EXPECT_EQ(recorder.of(Kind::KeyPress).size(), 1u);
    EXPECT_EQ(recorder.of(Kind::KeyRelease).size(), 1u);
    EXPECT_EQ(monitor.eventCount(), 1);
}

TEST_F(X11InputTest, AStoppedSourceDeliversNothingUntilStartedAgain)
{
    source->stop();
    EXPECT_FALSE(source->isRunning());
    startOver();
    ASSERT_TRUE(xdotool({s("key"), s("c")}));
    QTest::qWait(300);
    EXPECT_TRUE(recorder.events.empty());

    ASSERT_TRUE(source->start());
    ASSERT_TRUE(act({s("key"), s("c")}));
    EXPECT_EQ(recorder.of(Kind::KeyPress).size(), 1u);
}

TEST(X11InputEventSource, WithoutADisplayStartFailsWithOneErrorAndALaterStartTriesAgain)
{
    const auto source = makeX11InputEventSource();
    {
        LogCapture log;
        DisplayOverride nowhere(":9999");
        EXPECT_FALSE(source->start());
        EXPECT_FALSE(source->isRunning());
        EXPECT_EQ(logLinesContaining(log, s("com.orvelo.capture.InputEventSource")), 1);
        EXPECT_EQ(logLinesContaining(log, s("Cannot listen to input")), 1);
    }
    EXPECT_TRUE(source->start());
    EXPECT_TRUE(source->isRunning());
}

TEST(X11InputEventSource, WithoutXInput2RawEventsStartFailsWithOneError)
{
    PrivateXServer server({s("-extension"), s("Generic Event Extension")});
    ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
    DisplayOverride display(server.display());
    LogCapture log;
    const auto source = makeX11InputEventSource();

    EXPECT_FALSE(source->start());
    EXPECT_FALSE(source->isRunning());
    EXPECT_EQ(logLinesContaining(log, s("com.orvelo.capture.InputEventSource")), 1);
    EXPECT_TRUE(log.contains(s("no XInput 2 raw events")));
}

TEST(X11InputEventSource, StopsCleanlyWhenTheXServerGoesAway)
{
    PrivateXServer server;
    ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
    const auto source = makeX11InputEventSource();
    LogCapture log;
    {
        DisplayOverride display(server.display());
        ASSERT_TRUE(source->start());
    }
    FakeClock clock;
    ActivityMonitor monitor(*source, clock);
    monitor.start();

    server.kill();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !source->isRunning(); }, 5000));
    EXPECT_TRUE(log.contains(s("Lost the connection to the X display")));
    // Nothing left of the connection is touched again.
    QTest::qWait(100);
    monitor.stop();
    drainSleepers(clock);
}

