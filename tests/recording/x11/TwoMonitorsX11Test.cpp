// Overlays on a desktop of two monitors side by side (RandR monitors over the one test
// screen): the left one at the origin, the right one primary. Qt learns of them as
// two screens; they are removed again afterwards.

#include "foundation/Clock.h"
#include "recording/CountdownOverlayWindow.h"
#include "recording/OverlayTestHelpers.h"
#include "recording/ScreenOverlayWindow.h"
#include "support/FakeInputEventSource.h"
#include "support/ServedTools.h"

#include <cmath>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

using namespace overlaytest;

namespace {

const QRect leftMonitor(0, 0, 720, 900);
const QRect rightMonitor(720, 0, 720, 900);

class TwoMonitorsX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!onX11())
            GTEST_SKIP() << "needs the test session's X display";
        const QRect whole = QGuiApplication::primaryScreen()->geometry();
        if (whole != leftMonitor.united(rightMonitor))
            GTEST_SKIP() << "needs the test session's 1440 × 900 screen";
        ASSERT_TRUE(
            xrandr({s("--setmonitor"), s("orv-left"), s("720/190x900/254+0+0"), s("screen")}));
        m_set = true;
        ASSERT_TRUE(
            xrandr({s("--setmonitor"), s("*orv-right"), s("720/190x900/254+720+0"), s("none")}));
        ASSERT_TRUE(qtSeesScreens({leftMonitor, rightMonitor}));
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), rightMonitor);
    }

    void TearDown() override
    {
        if (!m_set)
            return;
        (void)xrandr({s("--delmonitor"), s("orv-right")});
        (void)xrandr({s("--delmonitor"), s("orv-left")});
        EXPECT_TRUE(qtSeesScreens({leftMonitor.united(rightMonitor)}));
    }

    static bool xrandr(const QStringList &arguments)
    {
        return runServingEvents(s("xrandr"), arguments).has_value();
    }

private:
    bool m_set = false;
};

} // namespace

TEST_F(TwoMonitorsX11Test, ThePointerCircleIsDrawnAtThePointerOnAMonitorAwayFromTheOrigin)
{
    const QPoint pointer(1000, 300);
    ASSERT_TRUE(
        xdotool({s("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())}));
    const QImage before = grabRoot();
    ASSERT_FALSE(before.isNull());

    SystemClock clock;
    FakeInputEventSource input;
    ScreenOverlayWindow highlight(input, clock);
    ASSERT_EQ(highlight.geometry(), rightMonitor) << "the primary monitor, with no window active";
    highlight.start();
    EXPECT_EQ(highlight.pointerPosition(), QPointF(pointer - rightMonitor.topLeft()));

    // Everything the overlay changed on the screen lies on the circle around the pointer.
    QImage after;
    int changed = 0;
    int offCircle = 0;
    const auto compare = [&] {
        after = grabRoot();
        changed = offCircle = 0;
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                if (after.pixel(x, y) == before.pixel(x, y))
                    continue;
                ++changed;
                const double distance = std::hypot(x + 0.5 - pointer.x(), y + 0.5 - pointer.y());
                offCircle += distance < 19 || distance > 26;
            }
        }
        return changed > 200;
    };
    ASSERT_TRUE(QTest::qWaitFor(compare, 5000)) << changed << " pixels changed";
    EXPECT_EQ(offCircle, 0) << "of " << changed << " changed pixels";
    highlight.stop();
}

TEST_F(TwoMonitorsX11Test, TheCountdownCoversTheMonitorOfTheActiveWindow)
{
    {
        CountdownOverlayWindow countdown;
        EXPECT_EQ(countdown.geometry(), rightMonitor) << "no window active: the primary monitor";
    }
    QWidget active;
    active.setGeometry(QRect(100, 120, 300, 200));
    active.show();
    active.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&active));
    ASSERT_EQ(active.screen()->geometry(), leftMonitor);

    CountdownOverlayWindow countdown;
    EXPECT_EQ(countdown.geometry(), leftMonitor);
    EXPECT_EQ(countdown.discRect().center(), QRect(QPoint(), leftMonitor.size()).center());
}
