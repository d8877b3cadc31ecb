// The countdown and the recording border as windows: where they lie, what they repaint
// and which part of the screen they show where nothing can be translucent.

#include "recording/CountdownOverlayWindow.h"
#include "recording/OverlayTestHelpers.h"
#include "recording/RecordingBorderWindow.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>

using namespace overlaytest;

namespace {

class PaintCounter final : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

} // namespace

TEST(CountdownOverlayWindowTest, CoversTheMainScreenWithTheDiscInItsMiddle)
{
    CountdownOverlayWindow window;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window.geometry(), screen);
    EXPECT_EQ(window.discRect().size(), QSize(260, 260));
    EXPECT_EQ(window.discRect().center(), QRect(QPoint(), screen.size()).center());
    EXPECT_FALSE(window.isVisible()) << "shown only when ordered front";

    window.orderFront();
    EXPECT_TRUE(window.isVisible());
    window.orderOut();
    EXPECT_FALSE(window.isVisible());
}

TEST(CountdownOverlayWindowTest, OnlyANewCountRepaints)
{
    CountdownOverlayWindow window;
    window.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.setCount(3);
    QTest::qWait(100);
    PaintCounter counter(&window);

    struct Step
    {
        const char *name;
        std::optional<int> count;
        bool repaints;
    };
    const Step steps[] = {
        {"3 again", 3, false},
        {"2", 2, true},
        {"2 again", 2, false},
        {"none", std::nullopt, true},
        {"none again", std::nullopt, false},
        {"1", 1, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        counter.paints = 0;
        window.setCount(step.count);
        if (step.repaints && !step.count && !window.isTranslucent()) {
            // Shaped to nothing, the window has nothing left to paint.
            EXPECT_TRUE(window.drawnRegion().isEmpty());
        } else if (step.repaints) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 2000));
        } else {
            QTest::qWait(150);
            EXPECT_EQ(counter.paints, 0);
        }
        EXPECT_EQ(window.count(), step.count);
    }
}

TEST(CountdownOverlayWindowTest, WithoutCompositingOnlyTheDiscShows)
{
    CountdownOverlayWindow window;
    if (window.isTranslucent())
        GTEST_SKIP() << "a compositing manager runs";
    const QRect disc = window.discRect();
    EXPECT_TRUE(window.drawnRegion().isEmpty());
    window.setCount(2);
    const QRegion shown = window.drawnRegion();
    EXPECT_TRUE(shown.contains(disc.center()));
    EXPECT_TRUE(shown.contains(QPoint(disc.left() + 2, disc.center().y())));
    EXPECT_FALSE(shown.contains(disc.topLeft())) << "a disc, not a square";
    EXPECT_FALSE(shown.contains(disc.topLeft() - QPoint(5, 5)));
    // The disc's outline, give or take the rounding of its edge to pixels.
    EXPECT_TRUE(disc.contains(shown.boundingRect()));
    EXPECT_GE(shown.boundingRect().width(), disc.width() - 2);
    EXPECT_GE(shown.boundingRect().height(), disc.height() - 2);
    window.setCount(std::nullopt);
    EXPECT_TRUE(window.drawnRegion().isEmpty());
}

TEST(RecordingBorderWindowTest, FramesTheRegionFromOutside)
{
    struct Row
    {
        const char *name;
        QRect region;
        QRect frame;
    };
    const Row rows[] = {
        {"inside the screen", QRect(100, 100, 400, 300), QRect(96, 96, 408, 308)},
        // The outer part of the band lies off screen.
        {"at the screen's corner", QRect(0, 0, 200, 100), QRect(-4, -4, 208, 108)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RecordingBorderWindow border(row.region);
        EXPECT_EQ(border.geometry(), row.frame);
        border.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&border));
        // Where the X server put it: the window manager leaves it alone.
        EXPECT_EQ(border.windowHandle()->geometry(), row.frame);
        EXPECT_EQ(border.innerRect().translated(border.geometry().topLeft()), row.region);
        border.close();
        EXPECT_FALSE(border.isVisible());
    }
}

TEST(RecordingBorderWindowTest, WithoutCompositingOnlyTheBandShows)
{
    RecordingBorderWindow border(QRect(100, 100, 400, 300));
    if (border.isTranslucent())
        GTEST_SKIP() << "a compositing manager runs";
    struct Probe
    {
        const char *name;
        QPoint at; // in the window
        bool shown;
    };
    const Probe probes[] = {
        {"left band, outer pixel", {0, 150}, true},
        {"left band, inner pixel", {3, 150}, true},
        {"region's first column", {4, 150}, false},
        {"region's middle", {204, 154}, false},
        {"region's last column", {403, 150}, false},
        {"right band", {404, 150}, true},
        {"right band, outer pixel", {407, 150}, true},
        {"top band", {200, 0}, true},
        {"bottom band", {200, 307}, true},
        {"region's last row", {200, 303}, false},
        {"rounded corner", {0, 0}, false},
        {"next to the corner", {2, 2}, true},
    };
    const QRegion shown = border.drawnRegion();
    for (const Probe &probe : probes) {
        SCOPED_TRACE(probe.name);
        EXPECT_EQ(shown.contains(probe.at), probe.shown);
    }
}
