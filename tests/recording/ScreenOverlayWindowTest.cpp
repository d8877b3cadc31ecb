// The mouse highlight: its rings on the fake clock, the clicks it turns into rings
// (real XTEST clicks heard through the real raw-event source) and the part of the
// screen it shows without a compositing manager.

#include "recording/ScreenOverlayWindow.h"

#include "recording/OverlayTestHelpers.h"
#include "support/FakeClock.h"
#include "support/FakeInputEventSource.h"
#include "support/X11TestDesktop.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QWidget>

using namespace overlaytest;
using namespace std::chrono_literals;

namespace {

// How many ticks each ring has lived, oldest first.
std::vector<int> ringAges(const ScreenOverlayWindow &overlay)
{
    std::vector<int> ages;
    for (const ScreenOverlayWindow::Ring &ring : overlay.rings())
        ages.push_back(ring.ticks);
    return ages;
}

InputEvent event(InputEvent::Kind kind, quint32 detail)
{
    InputEvent e;
    e.kind = kind;
    e.detail = detail;
    return e;
}

} // namespace

TEST(ScreenOverlayWindowTest, RingsLiveTwentyFiveTicksOfASixtyHertzGrid)
{
    FakeClock clock;
    FakeInputEventSource input;
    ScreenOverlayWindow overlay(input, clock);

    overlay.addClickRing(QPointF(100, 100));
    EXPECT_EQ(ringAges(overlay), std::vector<int>{0});
    // Tick 12 falls at 200 ms.
    clock.advance(200ms);
    EXPECT_EQ(ringAges(overlay), std::vector<int>{12});
    overlay.addClickRing(QPointF(300, 300));
    EXPECT_EQ(ringAges(overlay), (std::vector<int>{12, 0}));
    EXPECT_DOUBLE_EQ(overlay.rings().front().progress(), 0.48);

    // Tick 24 at 400 ms, tick 25 at 416.7 ms: the first ring's last.
    clock.advance(200ms);
    EXPECT_EQ(ringAges(overlay), (std::vector<int>{24, 12}));
    clock.advance(16ms);
    EXPECT_EQ(ringAges(overlay), (std::vector<int>{24, 12}));
    clock.advance(1ms);
    EXPECT_EQ(ringAges(overlay), std::vector<int>{13});
    EXPECT_EQ(overlay.rings().front().center, QPointF(300, 300));

    // The second ring's 25th tick is the grid's 37th, at 616.7 ms; then nothing ticks.
    clock.advance(199ms);
    EXPECT_EQ(ringAges(overlay), std::vector<int>{24});
    clock.advance(1ms);
    EXPECT_TRUE(overlay.rings().empty());
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST(ScreenOverlayWindowTest, OnlyLeftAndRightPressesWhileTrackingMakeRings)
{
    if (!onX11())
        GTEST_SKIP() << "needs the test session's X display";
    FakeClock clock;
    FakeInputEventSource input;
    ScreenOverlayWindow overlay(input, clock);
    // Away from every window of this process.
    X11TestDesktop().warpPointer(QPoint(40, 600));

    struct Row
    {
        const char *name;
        InputEvent event;
        bool ring;
    };
    const Row rows[] = {
        {"left press", event(InputEvent::Kind::ButtonPress, 1), true},
        {"right press", event(InputEvent::Kind::ButtonPress, 3), true},
        {"middle press", event(InputEvent::Kind::ButtonPress, 2), false},
        {"wheel step", event(InputEvent::Kind::ButtonPress, 4), false},
        {"left release", event(InputEvent::Kind::ButtonRelease, 1), false},
        {"key press", event(InputEvent::Kind::KeyPress, 38), false},
    };

    input.send(rows[0].event);
    EXPECT_TRUE(overlay.rings().empty()) << "not tracking yet";

    overlay.start();
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(input.starts, 1);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = overlay.rings().size();
        input.send(row.event);
        ASSERT_EQ(overlay.rings().size(), before + (row.ring ? 1 : 0));
        if (row.ring) {
            EXPECT_EQ(overlay.rings().back().center,
                      QPointF(QPoint(40, 600) - overlay.geometry().topLeft()));
        }
    }

    // Running rings finish after a stop; new presses make none.
    clock.advance(100ms);
    overlay.stop();
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(input.subscriberCount(), 0);
    EXPECT_TRUE(input.running) << "the source serves others too";
    input.send(rows[0].event);
    EXPECT_EQ(ringAges(overlay), (std::vector<int>{6, 6}));
    clock.advance(400ms);
    EXPECT_TRUE(overlay.rings().empty());
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST(ScreenOverlayWindowTest, ThePointerCircleMovesOnTheTicks)
{
    if (!onX11())
        GTEST_SKIP() << "needs the test session's X display";
    X11TestDesktop desktop;
    FakeClock clock;
    FakeInputEventSource input;
    ScreenOverlayWindow overlay(input, clock);
    const QPoint origin = overlay.geometry().topLeft();

    desktop.warpPointer(QPoint(200, 150));
    overlay.start();
    EXPECT_EQ(overlay.pointerPosition(), QPointF(QPoint(200, 150) - origin)) << "at once";

    desktop.warpPointer(QPoint(640, 480));
    EXPECT_EQ(overlay.pointerPosition(), QPointF(QPoint(200, 150) - origin)) << "before a tick";
    clock.advance(17ms);
    EXPECT_EQ(overlay.pointerPosition(), QPointF(QPoint(640, 480) - origin));

    overlay.stop();
    desktop.warpPointer(QPoint(10, 10));
    clock.advance(100ms);
    EXPECT_EQ(overlay.pointerPosition(), QPointF(QPoint(640, 480) - origin)) << "stopped";
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST(ScreenOverlayWindowTest, ClicksInAnotherApplicationMakeARingAndOursDoNot)
{
    if (!onX11())
        GTEST_SKIP() << "needs the test session's X display";
    X11TestDesktop desktop;
    const X11TestDesktop::Window other =
        desktop.open(X11TestDesktop::pattern(QSize(240, 160), 3), QPoint(120, 420), s("Other"),
                     4242, s("Other"));
    QWidget own;
    own.setWindowTitle(s("Own"));
    own.setGeometry(700, 420, 240, 160);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));

    std::unique_ptr<InputEventSource> input = makeX11InputEventSource();
    PressCounter heard(*input);
    FakeClock clock;
    ScreenOverlayWindow overlay(*input, clock);
    overlay.start();
    ASSERT_TRUE(input->isRunning());

    // Our own window: heard, but no ring.
    const QPoint inOwn = own.geometry().center();
    ASSERT_TRUE(clickAt(inOwn));
    ASSERT_TRUE(heard.waitFor(1));
    EXPECT_TRUE(overlay.rings().empty());

    // Another application's window: one ring, at the pointer.
    const QPoint inOther = other.frame.topLeft() + QPoint(60, 50);
    ASSERT_TRUE(clickAt(inOther));
    ASSERT_TRUE(heard.waitFor(2));
    ASSERT_EQ(overlay.rings().size(), 1u);
    EXPECT_EQ(overlay.rings().front().center, QPointF(inOther - overlay.geometry().topLeft()));

    // Stopped: heard, no ring.
    overlay.stop();
    clock.advance(500ms);
    ASSERT_TRUE(clickAt(inOther));
    ASSERT_TRUE(heard.waitFor(3));
    EXPECT_TRUE(overlay.rings().empty());
    desktop.close(other);
}

TEST(ScreenOverlayWindowTest, WithoutCompositingItShowsOnlyTheStrokes)
{
    FakeClock clock;
    FakeInputEventSource input;
    ScreenOverlayWindow overlay(input, clock);
    if (overlay.isTranslucent())
        GTEST_SKIP() << "a compositing manager runs";
    if (!onX11())
        GTEST_SKIP() << "needs the test session's X display";
    X11TestDesktop().warpPointer(QPoint(300, 200));
    overlay.start();
    overlay.addClickRing(QPointF(600, 400));
    clock.advance(250ms); // tick 15: a ring of radius 30

    const QPointF pointer = overlay.pointerPosition();
    struct Probe
    {
        const char *name;
        QPointF at;
        bool shown;
    };
    const Probe probes[] = {
        {"pointer circle, right", pointer + QPointF(22, 0), true},
        {"pointer circle, top", pointer + QPointF(0, -22), true},
        {"pointer itself", pointer, false},
        {"inside the circle", pointer + QPointF(14, 0), false},
        {"outside the circle", pointer + QPointF(30, 0), false},
        {"ring, left", QPointF(570, 400), true},
        {"ring, bottom", QPointF(600, 429), true},
        {"ring centre", QPointF(600, 400), false},
        {"beyond the ring", QPointF(600, 440), false},
        {"elsewhere", QPointF(900, 700), false},
    };
    const QRegion shown = overlay.drawnRegion();
    for (const Probe &probe : probes) {
        SCOPED_TRACE(probe.name);
        EXPECT_EQ(shown.contains(probe.at.toPoint()), probe.shown);
    }

    clock.advance(200ms);
    EXPECT_FALSE(overlay.drawnRegion().contains(QPoint(580, 400))) << "the ring is gone";
}
