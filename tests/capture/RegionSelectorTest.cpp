// The region selector: its geometry rules as tables, one panel driven with pointer and
// key events, and whole sessions over two panels on the test display, including the
// keyboard grab as the X server sees it.

#include "OverlayTestSupport.h"
#include "capture/RegionSelectorGeometry.h"
#include "capture/RegionSelectorSession.h"
#include "capture/RegionSelectorView.h"
#include "capture/RegionSelectorWindow.h"
#include "support/AwaitTask.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "support/X11TestDesktop.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>

using namespace RegionSelectorGeometry;
using namespace overlaytest;
using namespace std::chrono_literals;

namespace {

const QRectF selection(100, 100, 200, 100); // left 100, top 100, right 300, bottom 200

} // namespace

TEST(RegionSelectorGeometryTest, HandlesAreHitInOrderWithinTwelvePoints)
{
    struct Row
    {
        const char *name;
        QPointF point;
        std::optional<Handle> expected;
    } rows[] = {
        {"bottom-left corner", {100, 200}, Handle::bl},
        {"top-left, 12 off on both axes", {88, 88}, Handle::tl},
        {"just beyond the tolerance", {87.9, 100}, std::nullopt},
        {"middle of the right edge", {305, 150}, Handle::r},
        {"top edge centre", {200, 95}, Handle::t},
        {"inside, away from handles", {150, 150}, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(handleHit(selection, row.point), row.expected);
    }
    // Overlapping hit areas of a tiny rectangle: the first in order wins.
    EXPECT_EQ(handleHit(QRectF(0, 0, 6, 6), {3, 3}), Handle::bl);
}

TEST(RegionSelectorGeometryTest, ResizingMovesTheHandlesEdgesAndFlipsPastTheOpposite)
{
    struct Row
    {
        const char *name;
        Handle handle;
        QPointF to;
        QRectF expected;
    } rows[] = {
        {"top-left", Handle::tl, {90, 80}, {90, 80, 210, 120}},
        {"top only", Handle::t, {500, 50}, {100, 50, 200, 150}},
        {"right only", Handle::r, {350, 0}, {100, 100, 250, 100}},
        {"bottom-right", Handle::br, {320, 260}, {100, 100, 220, 160}},
        {"left past the right edge flips", Handle::l, {400, 150}, {300, 100, 100, 100}},
        {"bottom past the top flips", Handle::b, {150, 40}, {100, 40, 200, 60}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(resized(selection, row.handle, row.to), row.expected);
    }
}

TEST(RegionSelectorGeometryTest, MovingStopsAtTheEdgesWithoutShrinking)
{
    const QRectF bounds(0, 0, 800, 600);
    EXPECT_EQ(moved(selection, {-150, 0}, bounds), QRectF(0, 100, 200, 100));
    EXPECT_EQ(moved(selection, {1000, 1000}, bounds), QRectF(600, 500, 200, 100));
    EXPECT_EQ(moved(selection, {5, -5}, bounds), QRectF(105, 95, 200, 100));
}

TEST(RegionSelectorGeometryTest, SnappingTakesTheFirstMatchingFrameAndItsEdgeLines)
{
    const QRectF big(100, 100, 400, 300);
    const QRectF other(600, 600, 100, 100);
    struct Row
    {
        const char *name;
        QPointF point;
        QList<QRectF> frames;
        QPointF expected;
        std::optional<QRectF> frame;
    } rows[] = {
        {"10 right of a left edge", {110, 250}, {big}, {100, 250}, big},
        {"both coordinates", {495, 392}, {big}, {500, 400}, big},
        {"edge line, far below the window", {105, 900}, {big}, {100, 900}, big},
        {"beyond 12 points", {113, 250}, {big}, {113, 250}, std::nullopt},
        {"the first matching frame decides", {605, 390}, {big, other}, {605, 400}, big},
        {"a later frame when the first does not match",
         {605, 660},
         {big, other},
         {600, 660},
         other},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Snap snap = snappedPoint(row.point, row.frames);
        EXPECT_EQ(snap.point, row.expected);
        EXPECT_EQ(snap.frame, row.frame);
    }
    EXPECT_EQ(RegionSelectorSession::snapTargets(
                  {QRect(0, 0, 51, 51), QRect(0, 0, 50, 400), QRect(0, 0, 400, 50)}),
              QList<QRect>{QRect(0, 0, 51, 51)});
}

TEST(RegionSelectorGeometryTest, SizeLabelDropsFractions)
{
    EXPECT_EQ(sizeLabel(QRectF(3, 4, 640.7, 480.2)), s("640 × 480  ·  ⏎ capture · esc cancel"));
}

class RegionSelectorViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.resize(800, 600);
        view.onSelection = [this](const QRectF &rect) { confirmed.append(rect); };
        view.onCancel = [this] { ++cancels; };
        view.onSelectionDidBegin = [this] { ++begun; };
    }

    // A view placed at (1000, 50) on the desktop.
    RegionSelectorView view{QPoint(1000, 50)};
    QList<QRectF> confirmed;
    int cancels = 0;
    int begun = 0;
};

TEST_F(RegionSelectorViewTest, DragsCreateMoveAndResizeTheSelection)
{
    struct Step
    {
        const char *name;
        QPointF from;
        QPointF to;
        QRectF expected;
    };
    // Each row starts from the rectangle the previous one left.
    const Step steps[] = {
        {"a new drag", {110, 120}, {310, 220}, {110, 120, 200, 100}},
        {"moving against the left edge stops at 0", {200, 170}, {-400, 170}, {0, 120, 200, 100}},
        {"moving against the bottom-right corner", {100, 170}, {2000, 2000}, {600, 500, 200, 100}},
        {"the top-right handle dragged off the screen is clipped",
         {800, 500},
         {900, 450},
         {600, 450, 200, 150}},
        {"the left handle dragged past the right edge flips",
         {600, 525},
         {790, 525},
         {790, 450, 10, 150}},
        {"a drag outside the selection starts anew", {50, 50}, {20, 30}, {20, 30, 30, 20}},
        {"a new drag of 30 by 3 leaves nothing", {400, 400}, {430, 403}, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        drag(&view, step.from, step.to);
        EXPECT_EQ(view.currentRect(), step.expected);
        EXPECT_FALSE(view.dragMode());
    }
    EXPECT_FALSE(view.hasSelection());
    EXPECT_TRUE(confirmed.isEmpty()); // releasing never confirms
    EXPECT_EQ(begun, 3);
}

TEST_F(RegionSelectorViewTest, AClickOutsideRemovesTheSelection)
{
    drag(&view, {10, 10}, {110, 110});
    ASSERT_TRUE(view.hasSelection());
    mouse(&view, QEvent::MouseButtonPress, {400, 400});
    mouse(&view, QEvent::MouseButtonRelease, {400, 400});
    EXPECT_FALSE(view.hasSelection());
}

TEST_F(RegionSelectorViewTest, KeysConfirmNudgeAndCancel)
{
    drag(&view, {10, 10}, {110, 60});
    struct Row
    {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QRectF expected;
    } rows[] = {
        {"right by one", Qt::Key_Right, Qt::NoModifier, {11, 10, 100, 50}},
        {"down by ten with Shift", Qt::Key_Down, Qt::ShiftModifier, {11, 20, 100, 50}},
        {"left past the edge stops at 0", Qt::Key_Left, Qt::ShiftModifier, {1, 20, 100, 50}},
        {"again", Qt::Key_Left, Qt::ShiftModifier, {0, 20, 100, 50}},
        {"up by one", Qt::Key_Up, Qt::NoModifier, {0, 19, 100, 50}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        key(&view, row.key, row.modifiers);
        EXPECT_EQ(view.currentRect(), row.expected);
    }
    key(&view, Qt::Key_Enter);
    ASSERT_EQ(confirmed.size(), 1);
    // Handed back in desktop coordinates.
    EXPECT_EQ(confirmed.first(), QRectF(1000, 69, 100, 50));
    key(&view, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    mouse(&view, QEvent::MouseButtonPress, {5, 5}, Qt::RightButton);
    EXPECT_EQ(cancels, 2);
}

TEST_F(RegionSelectorViewTest, OnlySelectionsWiderAndHigherThanFourPointsAreConfirmed)
{
    struct Row
    {
        qreal rightEdgeAt;
        bool confirmed;
    } rows[] = {{104, false}, {104.5, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.rightEdgeAt);
        confirmed.clear();
        view.reset();
        drag(&view, {100, 100}, {200, 200});
        drag(&view, {200, 150}, {row.rightEdgeAt, 150}); // the right handle
        key(&view, Qt::Key_Return);
        EXPECT_EQ(confirmed.size(), row.confirmed ? 1 : 0);
        EXPECT_TRUE(view.hasSelection()); // the selection stays either way
    }
    // No selection at all: Return does nothing.
    view.reset();
    confirmed.clear();
    key(&view, Qt::Key_Return);
    EXPECT_TRUE(confirmed.isEmpty());
}

TEST_F(RegionSelectorViewTest, NewSelectionsSnapToWindowEdgesButMovesAndResizesNever)
{
    // A window 10 points left of where the drag starts, in desktop coordinates.
    view.setSnapFrames({QRect(1100, 150, 400, 300)});
    mouse(&view, QEvent::MouseButtonPress, {110, 250});
    EXPECT_EQ(view.currentRect().topLeft(), QPointF(100, 250));
    EXPECT_EQ(view.highlightedFrame(), QRectF(100, 100, 400, 300));
    mouse(&view, QEvent::MouseMove, {495, 392});
    EXPECT_EQ(view.currentRect(), QRectF(100, 250, 400, 150)); // the far corner snapped too
    mouse(&view, QEvent::MouseButtonRelease, {495, 392});
    EXPECT_FALSE(view.highlightedFrame());

    drag(&view, {300, 300}, {302, 301}); // a move of (2, 1)
    EXPECT_EQ(view.currentRect(), QRectF(102, 251, 400, 150));
    mouse(&view, QEvent::MouseButtonPress, {502, 320}); // right handle
    mouse(&view, QEvent::MouseMove, {505, 320});
    EXPECT_EQ(view.currentRect().right(), 505);
    EXPECT_FALSE(view.highlightedFrame());
    mouse(&view, QEvent::MouseButtonRelease, {505, 320});
}

class RegionSelectorSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        ASSERT_TRUE(screen);
        const QRect g = screen->geometry();
        left = QRect(g.left(), g.top(), g.width() / 2, g.height());
        right = QRect(g.left() + g.width() / 2, g.top(), g.width() - g.width() / 2, g.height());
        session.setScreenFrames({left, right});
        session.setSettleDelay(0ms);
    }

    // Starts select() and returns once the panels are up.
    QCoro::Task<std::optional<QRectF>> start()
    {
        QCoro::Task<std::optional<QRectF>> task = session.select();
        EXPECT_EQ(session.windows().size(), 2);
        return task;
    }

    QRect left;
    QRect right;
    RegionSelectorSession session;
};

TEST_F(RegionSelectorSessionTest, ReturnConfirmsTheScreenThatHoldsTheSelection)
{
    QCoro::Task<std::optional<QRectF>> task = start();
    RegionSelectorWindow *first = session.windows().at(0);
    RegionSelectorWindow *second = session.windows().at(1);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->geometry(), left);

    drag(first->selectorView(), {10, 10}, {60, 40});
    EXPECT_TRUE(first->selectorView()->hasSelection());
    // Starting one on the other screen clears the first.
    drag(second->selectorView(), {20, 20}, {120, 70});
    EXPECT_FALSE(first->selectorView()->hasSelection());
    ASSERT_TRUE(second->selectorView()->hasSelection());

    // The keyboard belongs to the last panel; the key still reaches the right one.
    key(second, Qt::Key_Right, Qt::ShiftModifier);
    key(first, Qt::Key_Return);
    const std::optional<QRectF> result = awaitTask(std::move(task));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, QRectF(right.left() + 30, right.top() + 20, 100, 50));
    EXPECT_TRUE(session.isFinished());
    EXPECT_TRUE(session.windows().isEmpty());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
}

TEST_F(RegionSelectorSessionTest, EveryWayOutEndsOnceAndReleasesTheKeyboard)
{
    struct Row
    {
        const char *name;
        std::function<void(RegionSelectorSession &)> leave;
    } rows[] = {
        {"Esc", [](RegionSelectorSession &s) { key(s.windows().last(), Qt::Key_Escape); }},
        {"right click",
         [](RegionSelectorSession &s) {
             mouse(s.windows().first()->selectorView(), QEvent::MouseButtonPress, {5, 5},
                   Qt::RightButton);
         }},
        {"Esc typed into another application",
         [](RegionSelectorSession &) {
             if (onX11())
                 runTool(QStringLiteral("xdotool"),
                         {QStringLiteral("key"), QStringLiteral("Escape")});
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (std::string(row.name).find("another") != std::string::npos && !onX11())
            continue;
        RegionSelectorSession each;
        each.setScreenFrames({left, right});
        each.setSettleDelay(0ms);
        QCoro::Task<std::optional<QRectF>> task = each.select();
        ASSERT_EQ(each.windows().size(), 2);
        QPointer<RegionSelectorWindow> panel = each.windows().first();
        if (onX11()) {
            ASSERT_TRUE(waitForKeyboard(true)) << "the selector did not take the keyboard";
        }
        row.leave(each);
        EXPECT_EQ(awaitTask(std::move(task)), std::nullopt);
        EXPECT_TRUE(each.isFinished());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !panel || !panel->isVisible(); }, 5000));
        EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
        if (onX11()) {
            EXPECT_TRUE(waitForKeyboard(false)) << "the keyboard grab outlived the selector";
        }
    }
}

// The capture that follows reads the screen on an X connection of its own: by the time
// the selection is handed over, the server has taken every panel off the screen, with
// no turn of the event loop in between.
TEST_F(RegionSelectorSessionTest, ThePanelsAreOffTheScreenOnceTheSelectionIsConfirmed)
{
    if (!onX11())
        GTEST_SKIP() << "needs the X display";
    X11TestDesktop other;
    QCoro::Task<std::optional<QRectF>> task = start();
    QList<quint32> panels;
    for (RegionSelectorWindow *panel : session.windows())
        panels.append(quint32(panel->winId()));
    const auto mapState = [&](quint32 window) {
        xcb_connection_t *c = other.connection();
        auto *attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const int state = attributes ? attributes->map_state : -1;
        std::free(attributes);
        return state;
    };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return mapState(panels.first()) == XCB_MAP_STATE_VIEWABLE; }, 5000));

    drag(session.windows().first()->selectorView(), {10, 10}, {60, 40});
    key(session.windows().last(), Qt::Key_Return);
    for (quint32 panel : panels)
        EXPECT_EQ(mapState(panel), XCB_MAP_STATE_UNMAPPED) << "panel " << panel;
    EXPECT_TRUE(awaitTask(std::move(task)));
}

// The panels draw over the still images the source gives, asked for every screen before
// any panel shows; a screen the source fails for is grabbed by its panel as before.
TEST_F(RegionSelectorSessionTest, ThePanelsDrawOverTheStillImagesTheSourceGives)
{
    if (!onX11())
        GTEST_SKIP() << "needs the X display";
    QList<QRect> asked;
    session.setStillImageSource([&](QRect area) -> QCoro::Task<QImage> {
        asked.append(area);
        if (area == right)
            throw std::runtime_error("the screen cannot be read");
        QImage still(area.size(), QImage::Format_RGB32);
        still.fill(QColor(12, 200, 34));
        co_return still;
    });
    QCoro::Task<std::optional<QRectF>> task = session.select();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.windows().size() == 2; }, 2000));
    EXPECT_EQ(asked, (QList<QRect>{left, right}));
    const QImage &given = session.windows().at(0)->frozenScreen();
    ASSERT_EQ(given.size(), left.size());
    EXPECT_EQ(given.pixelColor(10, 10), QColor(12, 200, 34));
    EXPECT_EQ(given.pixelColor(left.width() - 1, left.height() - 1), QColor(12, 200, 34));
    // Its own grab of the desktop, which shows nothing of that green.
    const QImage own = session.windows().at(1)->frozenScreen();
    ASSERT_EQ(own.size(), right.size());
    EXPECT_NE(own.pixelColor(10, 10), QColor(12, 200, 34));
    key(session.windows().last(), Qt::Key_Escape);
    EXPECT_EQ(awaitTask(std::move(task)), std::nullopt);
}

TEST_F(RegionSelectorSessionTest, NoScreenMeansNothingAtOnce)
{
    RegionSelectorSession none;
    none.setScreenFrames({});
    EXPECT_EQ(awaitTask(none.select(), 100), std::nullopt);
    EXPECT_TRUE(none.windows().isEmpty());
}

TEST_F(RegionSelectorSessionTest, WindowFramesArriveAfterThePanelsAndAFailedQueryOnlyStopsSnapping)
{
    session.setSnapFrameSource([this]() -> QCoro::Task<QList<QRect>> {
        co_return QList<QRect>{QRect(left.left() + 200, left.top() + 200, 300, 300),
                               QRect(0, 0, 40, 40)};
    });
    QCoro::Task<std::optional<QRectF>> task = start();
    RegionSelectorView *view = session.windows().first()->selectorView();
    QTest::qWait(20);
    mouse(view, QEvent::MouseButtonPress, {208, 150});
    EXPECT_EQ(view->currentRect().topLeft(), QPointF(200, 150));
    mouse(view, QEvent::MouseButtonRelease, {208, 150});
    key(view, Qt::Key_Escape);
    EXPECT_EQ(awaitTask(std::move(task)), std::nullopt);

    RegionSelectorSession failing;
    failing.setScreenFrames({left});
    failing.setSettleDelay(0ms);
    failing.setSnapFrameSource([]() -> QCoro::Task<QList<QRect>> {
        throw std::runtime_error("no access");
        co_return QList<QRect>{};
    });
    QCoro::Task<std::optional<QRectF>> second = failing.select();
    QTest::qWait(20);
    RegionSelectorView *plain = failing.windows().first()->selectorView();
    drag(plain, {208, 150}, {308, 250});
    EXPECT_EQ(plain->currentRect(), QRectF(208, 150, 100, 100));
    key(plain, Qt::Key_Return);
    EXPECT_EQ(awaitTask(std::move(second)), QRectF(left.left() + 208, left.top() + 150, 100, 100));
}

// Without a compositing manager the panels draw over a still image of the screen:
// dimmed outside the selection, untouched inside it.
TEST_F(RegionSelectorSessionTest, ThePanelsShowTheDesktopDimmedAroundAClearSelection)
{
    if (!onX11())
        GTEST_SKIP() << "needs the X display";
    X11TestDesktop desktop;
    const QImage picture = X11TestDesktop::pattern(QSize(240, 160), 3);
    const X11TestDesktop::Window shown =
        desktop.open(picture, QPoint(60, 80), s("Behind"), 4242, s("Behind"));
    RegionSelectorSession over;
    over.setScreenFrames({QGuiApplication::primaryScreen()->geometry()});
    over.setSettleDelay(0ms);
    QCoro::Task<std::optional<QRectF>> task = over.select();
    RegionSelectorWindow *panel = over.windows().first();
    ASSERT_FALSE(panel->frozenScreen().isNull());
    drag(panel->selectorView(), shown.frame.topLeft() + QPointF(100, 0),
         shown.frame.topLeft() + QPointF(240, 160));

    const QPoint outside = shown.frame.topLeft() + QPoint(50, 100);
    const QPoint inside = shown.frame.topLeft() + QPoint(150, 100);
    const QColor original = picture.pixelColor(outside - shown.frame.topLeft());
    // The panel repaints on the next turns of the event loop; the checks below say when.
    QImage screen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            screen = OverlayWindow::grabScreenArea(QGuiApplication::primaryScreen()->geometry());
            const QColor dimmed = screen.pixelColor(outside);
            return std::abs(dimmed.red() - original.red() * 0.55) <= 2 &&
                   std::abs(dimmed.green() - original.green() * 0.55) <= 2 &&
                   screen.pixelColor(inside) == picture.pixelColor(inside - shown.frame.topLeft());
        },
        5000));
    const QColor dimmed = screen.pixelColor(outside);
    EXPECT_NEAR(dimmed.red(), original.red() * 0.55, 2);
    EXPECT_NEAR(dimmed.green(), original.green() * 0.55, 2);
    EXPECT_EQ(screen.pixelColor(inside), picture.pixelColor(inside - shown.frame.topLeft()));

    key(panel, Qt::Key_Escape);
    EXPECT_EQ(awaitTask(std::move(task)), std::nullopt);
    desktop.close(shown);
}
