// The white sheet after a screenshot, on the test session's display: painted by the X
// server, transparent to clicks, and gone after its time.

#include "platform/ScreenCapture.h"
#include "platform/X11ScreenFlash.h"
#include "support/ToolRun.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class ClickTarget final : public QWidget
{
public:
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++clicks; }
};

bool flashWindowListed()
{
    return runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")})
        .output.contains("\"captureFlash\"");
}

} // namespace

TEST(ScreenFlashX11Test, TheSheetIsWhiteLetsClicksThroughAndGoesByItself)
{
    ClickTarget target;
    target.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    target.setAutoFillBackground(true);
    QPalette palette = target.palette();
    palette.setColor(QPalette::Window, QColor(20, 40, 160));
    target.setPalette(palette);
    target.setGeometry(100, 100, 200, 150);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));

    const std::shared_ptr<ScreenCapture> screen = makeX11ScreenCapture();
    const ScreenDisplay display = screen->shareableContent(false, true).displays.first();
    const auto shownAt = [&](QColor color) {
        return QColor(screen->captureDisplay(display, false).pixel(150, 150)) == color;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAt(QColor(20, 40, 160)); }, 5000))
        << "the target never painted";
    ASSERT_TRUE(flashScreenArea(QRect(50, 50, 400, 300), 0.85, 600ms, 100ms));
    EXPECT_TRUE(QTest::qWaitFor([&] { return flashWindowListed() && shownAt(Qt::white); }, 500));
    EXPECT_TRUE(flashWindowListed());
    EXPECT_EQ(QColor(screen->captureDisplay(display, false).pixel(150, 150)), QColor(Qt::white));

    const ToolRun click = runTool(QStringLiteral("xdotool"),
                                  {QStringLiteral("mousemove"), QStringLiteral("150"), QStringLiteral("150"),
                                   QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_EQ(click.exitCode, 0) << click.errors.constData();
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.clicks == 1; }, 3000)) << "the click reached the window below";

    EXPECT_TRUE(QTest::qWaitFor([] { return !flashWindowListed(); }, 3000));
    // What it covered shows again once repainted.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QColor(screen->captureDisplay(display, false).pixel(150, 150)) == QColor(20, 40, 160); },
        3000));
}
