// The overlays over a real window, with a real compositing manager and without one:
// clicks go through them to the window beneath, and the screen shows the window
// wherever an overlay draws nothing (never black), dimmed where it dims.

#include "foundation/Clock.h"
#include "recording/CountdownOverlayWindow.h"
#include "recording/KeystrokeDisplayWindow.h"
#include "recording/OverlayTestHelpers.h"
#include "recording/RecordingBorderWindow.h"
#include "recording/ScreenOverlayWindow.h"
#include "support/CompositingManager.h"
#include "support/FakeClock.h"
#include "support/FakeInputEventSource.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

using namespace overlaytest;

namespace {

const QColor targetColour(30, 110, 200);

// A plain window of one colour that counts the presses it gets.
class PressTarget final : public QWidget
{
public:
    explicit PressTarget(const QRect &frame)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        setGeometry(frame);
    }
    QList<QPoint> presses; // global positions

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), targetColour); }
    void mousePressEvent(QMouseEvent *event) override
    {
        presses.append(event->globalPosition().toPoint());
    }
};

bool near(QColor actual, QColor expected, int tolerance = 3)
{
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

std::string describe(QColor colour)
{
    return QStringLiteral("(%1, %2, %3)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .toStdString();
}

struct Sample
{
    const char *name;
    QPoint at; // root coordinates
    std::function<bool(QColor)> expected;
    const char *what;
};

class OverlayLookX11Test : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (!onX11())
            GTEST_SKIP() << "needs the test session's X display";
        if (GetParam()) {
            ASSERT_TRUE(compositor.start()) << compositor.error().toStdString();
        }
        target.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
        // Painted and, with a compositor, composed.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QImage screen = grabRoot();
                return !screen.isNull() &&
                       screen.pixelColor(target.geometry().center()) == targetColour;
            },
            5000));
    }

    // Waits until the screen shows what every sample expects (a compositor repaints a
    // moment later), then reports each sample that it does not.
    void expectScreen(const std::vector<Sample> &samples)
    {
        QImage screen;
        const auto allMatch = [&] {
            screen = grabRoot();
            return !screen.isNull() &&
                   std::all_of(samples.begin(), samples.end(), [&](const Sample &s) {
                       return s.expected(screen.pixelColor(s.at));
                   });
        };
        if (QTest::qWaitFor(allMatch, 5000))
            return;
        for (const Sample &sample : samples) {
            const QColor actual = screen.pixelColor(sample.at);
            EXPECT_TRUE(sample.expected(actual))
                << sample.name << ": " << describe(actual) << ", expected " << sample.what;
        }
    }

    // A click at `at` reaches the target, at that very point.
    void expectClickThrough(QPoint at)
    {
        const qsizetype before = target.presses.size();
        ASSERT_TRUE(clickAt(at));
        ASSERT_TRUE(QTest::qWaitFor([&] { return target.presses.size() > before; }, 3000))
            << "the click did not reach the window beneath";
        EXPECT_EQ(target.presses.last(), at);
    }

    CompositingManager compositor;
    // Over the middle of the screen, under the countdown's disc.
    PressTarget target{QRect(420, 200, 600, 500)};
};

bool isTarget(QColor c)
{
    return c == targetColour;
}

} // namespace

TEST_P(OverlayLookX11Test, TheCountdownDimsOnlyItsDiscAndLetsClicksThrough)
{
    CountdownOverlayWindow countdown;
    const QRect disc = countdown.discRect().translated(countdown.geometry().topLeft());
    ASSERT_TRUE(target.geometry().contains(disc.adjusted(-40, -40, 40, 40)));
    countdown.orderFront();
    countdown.setCount(3);

    const QColor dimmed(targetColour.red() * 6 / 10, targetColour.green() * 6 / 10,
                        targetColour.blue() * 6 / 10);
    const bool blended = GetParam();
    // Below the figure, inside the disc.
    const QPoint inDisc = disc.center() + QPoint(0, 112);
    expectScreen({
        {"inside the disc", inDisc,
         [&](QColor c) {
             return blended ? near(c, dimmed)
                            : (c.red() < 80 && c == QColor(c.red(), c.red(), c.red()));
         },
         blended ? "the window dimmed by 40 %" : "a solid dark grey"},
        {"the disc's corner square", disc.topLeft() + QPoint(8, 8), isTarget, "the window"},
        {"left of the disc", disc.center() - QPoint(140, 0), isTarget, "the window"},
        {"above the disc", disc.center() - QPoint(0, 140), isTarget, "the window"},
        {"far off", target.geometry().topLeft() + QPoint(10, 10), isTarget, "the window"},
    });
    expectClickThrough(disc.center());
}

TEST_P(OverlayLookX11Test, TheBorderColoursOnlyItsBandAndLetsClicksThrough)
{
    const QRect region(520, 300, 400, 300);
    RecordingBorderWindow border(region);
    border.show();

    const QColor red(255, 59, 48);
    const auto isRed = [&](QColor c) { return c == red; };
    expectScreen({
        {"left band", QPoint(region.left() - 2, region.center().y()), isRed, "red"},
        {"right band", QPoint(region.right() + 4, region.center().y()), isRed, "red"},
        {"top band", QPoint(region.center().x(), region.top() - 4), isRed, "red"},
        {"bottom band", QPoint(region.center().x(), region.bottom() + 1), isRed, "red"},
        {"region's edge", QPoint(region.left(), region.center().y()), isTarget, "the window"},
        {"region's middle", region.center(), isTarget, "the window"},
        {"region's corner", region.bottomRight(), isTarget, "the window"},
        {"outside the band", region.topLeft() - QPoint(6, 6), isTarget, "the window"},
    });
    expectClickThrough(QPoint(region.left() - 2, region.center().y()));
    expectClickThrough(region.center());
}

TEST_P(OverlayLookX11Test, TheMouseHighlightCirclesThePointerAndLetsClicksThrough)
{
    SystemClock clock;
    FakeInputEventSource input;
    const QPoint pointer = target.geometry().center();
    ASSERT_TRUE(
        xdotool({s("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())}));
    ScreenOverlayWindow highlight(input, clock);
    highlight.start();

    const auto isYellow = [](QColor c) {
        return c.red() > 200 && c.green() > 170 && c.blue() < 60;
    };
    expectScreen({
        {"circle, right", pointer + QPoint(22, 0), isYellow, "yellow"},
        {"circle, left", pointer - QPoint(22, 0), isYellow, "yellow"},
        {"circle, top", pointer - QPoint(0, 22), isYellow, "yellow"},
        // Up and left of the pointer, clear of the arrow's picture.
        {"inside the circle", pointer - QPoint(12, 5), isTarget, "the window"},
        {"outside the circle", pointer - QPoint(30, 0), isTarget, "the window"},
        {"far off", target.geometry().topLeft() + QPoint(10, 10), isTarget, "the window"},
    });
    expectClickThrough(pointer);
    highlight.stop();
}

TEST_P(OverlayLookX11Test, TheKeystrokePanelDarkensOnlyItsCaptionAndLetsClicksThrough)
{
    FakeClock clock;
    FakeInputEventSource input;
    KeystrokeDisplayWindow panel(input, clock);
    panel.start();
    panel.append(s("Ctrl+Shift+4"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    target.setGeometry(panel.geometry().adjusted(-40, -40, 40, 40));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grabRoot().pixelColor(target.geometry().topLeft()) == targetColour; },
                                5000));

    const QRect caption = panel.captionRect().toAlignedRect().translated(panel.geometry().topLeft());
    const QColor darkened(targetColour.red() / 4, targetColour.green() / 4, targetColour.blue() / 4);
    const bool blended = GetParam();
    // In the capsule's padding, left of the text.
    const QPoint inCaption(caption.left() + 8, caption.center().y());
    expectScreen({
        {"the caption's padding", inCaption,
         [&](QColor c) { return blended ? near(c, darkened, 4) : c == QColor(Qt::black); },
         blended ? "the window darkened by 75 %" : "black"},
        {"the panel beside the caption", QPoint(panel.geometry().left() + 4, caption.center().y()), isTarget,
         "the window"},
        {"the panel above the caption", QPoint(caption.center().x(), panel.geometry().top() + 1), isTarget,
         "the window"},
    });
    expectClickThrough(inCaption);
    panel.stop();
}

INSTANTIATE_TEST_SUITE_P(, OverlayLookX11Test, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("WithCompositor")
                                               : std::string("WithoutCompositor");
                         });
