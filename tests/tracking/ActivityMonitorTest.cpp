// The activity monitor on its own: which input events count, the level of a sample
// period, the minute timer on a fake clock, and starting and stopping against a fake
// input source. The real X11 source feeding it is in X11InputEventSourceTest.cpp.

#include "tracking/ActivityMonitor.h"
#include "support/FakeInputEventSource.h"

#include "support/FakeClock.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <vector>

#include <QTest>

using namespace std::chrono_literals;
using Kind = InputEvent::Kind;

namespace {

InputEvent press(quint32 button, quint32 time = 0)
{
    return {Kind::ButtonPress, button, false, time};
}
InputEvent release(quint32 button, quint32 time = 0)
{
    return {Kind::ButtonRelease, button, false, time};
}
InputEvent motion(quint32 time)
{
    return {Kind::Motion, 0, false, time};
}
InputEvent keyDown(quint32 keycode, bool modifier = false, quint32 time = 0)
{
    return {Kind::KeyPress, keycode, modifier, time};
}
InputEvent keyUp(quint32 keycode, bool modifier = false, quint32 time = 0)
{
    return {Kind::KeyRelease, keycode, modifier, time};
}

std::vector<InputEvent> motionEvery(quint32 stepMs, quint32 untilMs)
{
    std::vector<InputEvent> events;
    for (quint32 t = 0; t < untilMs; t += stepMs)
        events.push_back(motion(t));
    return events;
}

// Lets stopped sample loops leave the clock: a stopped sleep wakes through the event loop.
void drain(const FakeClock &clock)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return clock.sleeperCount() == 0; }, 1000));
}

int linesContaining(const LogCapture &log, const QString &text)
{
    int count = 0;
    for (const QString &line : log.lines())
        count += line.contains(text) ? 1 : 0;
    return count;
}

class ActivityMonitorTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        monitor.reset();
        drain(clock);
    }

    FakeClock clock;
    FakeInputEventSource source;
    std::unique_ptr<ActivityMonitor> monitor = std::make_unique<ActivityMonitor>(source, clock);
};

} // namespace

TEST(ActivityMonitorLevel, IsTheShareOfThreeHundredEventsCappedAtAHundred)
{
    const struct
    {
        qint64 count;
        int level;
    } rows[] = {{0, 0}, {2, 0}, {150, 50}, {299, 99}, {300, 100}, {301, 100}, {1'000'000, 100}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.count);
        EXPECT_EQ(ActivityMonitor::levelFor(row.count), row.level);
    }
}

TEST_F(ActivityMonitorTest, CountsClicksKeysWheelStepsAndPacedMotion)
{
    const quint32 keyA = 38;
    const quint32 shift = 50;
    const quint32 control = 37;
    const struct
    {
        const char *name;
        std::vector<InputEvent> events;
        qint64 counted;
    } rows[] = {
        {"left click counts by its press", {press(1), release(1)}, 1},
        {"right click counts by its press", {press(3), release(3)}, 1},
        {"middle click counts nothing", {press(2), release(2)}, 0},
        {"back and forward buttons count nothing", {press(8), release(8), press(9), release(9)}, 0},
        {"every wheel step counts once, any direction",
         {press(4), release(4), press(5), release(5), press(6), release(6), press(7), release(7)},
         4},
        {"a key counts by its press", {keyDown(keyA), keyUp(keyA)}, 1},
        {"auto-repeated presses count as they come",
         {keyDown(keyA, false, 0), keyDown(keyA, false, 500), keyDown(keyA, false, 533),
          keyUp(keyA, false, 540)},
         3},
        {"a modifier alone counts nothing", {keyDown(shift, true), keyUp(shift, true)}, 0},
        {"a shortcut counts its one ordinary key",
         {keyDown(control, true), keyDown(keyA), keyUp(keyA), keyUp(control, true)},
         1},
        {"motion within a sixtieth of a second counts once", {motion(0), motion(16)}, 1},
        {"motion a sixtieth of a second apart counts twice", {motion(0), motion(17)}, 2},
        {"a second of 1 kHz motion counts under sixty times", motionEvery(1, 1000), 59},
        {"motion across the wrap of the server clock", {motion(0xFFFFFFF0u), motion(0x10)}, 2},
        {"a left drag counts its press and motion",
         {press(1, 0), motion(20), motion(40), release(1, 60)},
         3},
        {"a middle drag counts nothing", {press(2, 0), motion(20), motion(40), release(2, 60)}, 0},
        {"a right drag counts only its press",
         {press(3, 0), motion(20), motion(40), release(3, 60)},
         1},
        {"a drag with left and right held counts its motion",
         {press(1, 0), press(3, 5), motion(30), release(3, 40), release(1, 50)},
         3},
        {"motion counts again once a middle drag ends",
         {press(2, 0), motion(20), release(2, 30), motion(50)},
         1},
        {"a wheel step leaves no button held", {press(5, 0), release(5, 0), motion(20)}, 2},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A monitor of its own: no button held, no motion counted lately.
        ActivityMonitor fresh(source, clock);
        fresh.start();
        source.send(row.events);
        EXPECT_EQ(fresh.eventCount(), row.counted);
    }
}

TEST_F(ActivityMonitorTest, StartingTwiceSubscribesOnceAndStoppingKeepsTheValues)
{
    LogCapture log;
    monitor->start();
    monitor->start();
    EXPECT_TRUE(monitor->isRunning());
    EXPECT_EQ(source.subscriberCount(), 1);
    EXPECT_EQ(clock.sleeperCount(), 1);
    EXPECT_EQ(linesContaining(log, QStringLiteral("Activity monitor started")), 1);

    source.send({keyDown(38), keyDown(39), keyDown(40)});
    EXPECT_EQ(monitor->sampleActivityLevel(), 1);
    source.send({press(1), press(3)});

    monitor->stop();
    drain(clock);
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(source.subscriberCount(), 0);
    EXPECT_EQ(clock.sleeperCount(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Activity monitor stopped")));

    // Nothing more is counted or sampled, and what was there stays.
    source.send(keyDown(41));
    clock.advance(120s);
    EXPECT_EQ(monitor->eventCount(), 2);
    EXPECT_EQ(monitor->currentActivityLevel(), 1);

    // Running again counts on from there, under a new minute timer.
    monitor->start();
    EXPECT_EQ(source.subscriberCount(), 1);
    source.send(keyDown(41));
    EXPECT_EQ(monitor->eventCount(), 3);
}

TEST_F(ActivityMonitorTest, StoppingAMonitorThatNeverRanOnlyLogs)
{
    LogCapture log;
    monitor->stop();
    EXPECT_TRUE(log.contains(QStringLiteral("Activity monitor stopped")));
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(source.starts, 0);
    EXPECT_EQ(monitor->eventCount(), 0);
    EXPECT_EQ(monitor->currentActivityLevel(), 0);
}

TEST_F(ActivityMonitorTest, WithoutInputItStaysStoppedAndALaterStartTriesAgain)
{
    LogCapture log;
    source.available = false;
    monitor->start();
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(source.subscriberCount(), 0);
    EXPECT_EQ(clock.sleeperCount(), 0);
    EXPECT_FALSE(log.contains(QStringLiteral("Activity monitor started")));

    source.available = true;
    monitor->start();
    EXPECT_TRUE(monitor->isRunning());
    EXPECT_EQ(source.starts, 2);
    EXPECT_EQ(source.subscriberCount(), 1);
}

TEST_F(ActivityMonitorTest, ARunningMonitorListensAgainWhenItsSourceStopped)
{
    monitor->start();
    source.stop(); // as when the X server went away
    monitor->start();
    EXPECT_TRUE(source.isRunning());
    EXPECT_EQ(source.starts, 2);
    EXPECT_EQ(source.subscriberCount(), 1);
    EXPECT_EQ(clock.sleeperCount(), 1);
}

TEST_F(ActivityMonitorTest, TheMinuteTimerAndScreenshotsEachCloseASamplePeriod)
{
    monitor->start();
    for (quint32 i = 0; i < 150; ++i)
        source.send(keyDown(38));
    clock.advance(59s);
    EXPECT_EQ(monitor->currentActivityLevel(), 0);
    EXPECT_EQ(monitor->eventCount(), 150);

    clock.advance(1s);
    EXPECT_EQ(monitor->currentActivityLevel(), 50);
    EXPECT_EQ(monitor->eventCount(), 0);

    // A screenshot in between: the next tick covers only what came after it.
    for (quint32 i = 0; i < 30; ++i)
        source.send(keyDown(38));
    EXPECT_EQ(monitor->sampleActivityLevel(), 10);
    EXPECT_EQ(monitor->currentActivityLevel(), 10);
    EXPECT_EQ(monitor->eventCount(), 0);
    source.send({keyDown(38), keyDown(38), keyDown(38)});
    clock.advance(60s);
    EXPECT_EQ(monitor->currentActivityLevel(), 1);

    // A quiet minute.
    clock.advance(60s);
    EXPECT_EQ(monitor->currentActivityLevel(), 0);
}

TEST_F(ActivityMonitorTest, DestroyingARunningMonitorLeavesTheSourceAndTheClock)
{
    monitor->start();
    monitor.reset();
    drain(clock);
    EXPECT_EQ(source.subscriberCount(), 0);
    EXPECT_EQ(clock.sleeperCount(), 0);
    clock.advance(120s);
}
