// The screenshot countdown on screen: the capture coordinator runs it through its
// factory with the real window and the real X11 screen capture, so the figures are
// seen by another program and the screenshot taken after them holds none of them.

#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEngine.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "history/CaptureHistory.h"
#include "platform/PermissionProbe.h"
#include "platform/ScreenCapture.h"
#include "platform/UserDefaults.h"
#include "recording/CountdownOverlayWindow.h"
#include "recording/OverlayTestHelpers.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/X11CaptureStack.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPointer>

using namespace overlaytest;

namespace {

const QColor backdrop(70, 140, 60);

class Backdrop final : public QWidget
{
public:
    Backdrop() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), backdrop); }
};

// The pixels of the figure: pure white, which nothing else on the disc is.
QRegion whitePixels(const QImage &image, const QRect &area, bool fromAlpha)
{
    QRegion white;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if ((!fromAlpha || c.alpha() >= 250) && c.red() >= 250 && c.green() >= 250 &&
                c.blue() >= 250)
                white += QRect(x, y, 1, 1);
        }
    }
    return white;
}

qsizetype pixelCount(const QRegion &region)
{
    qsizetype count = 0;
    for (const QRect &rect : region)
        count += qsizetype(rect.width()) * rect.height();
    return count;
}

class CountdownCaptureX11Test : public ::testing::Test, protected X11CaptureStack
{
protected:
    void SetUp() override
    {
        if (!onX11())
            GTEST_SKIP() << "needs the test session's X display";
        quietCaptures();
        makeCoordinator();
        CaptureSurfaces surfaces;
        surfaces.presentPanel = [this](const CaptureResult &result) { panels.append(result); };
        surfaces.makeCountdownOverlay = [this]() -> std::unique_ptr<CountdownOverlay> {
            auto window = std::make_unique<CountdownOverlayWindow>();
            made.append(window.get());
            return window;
        };
        coordinator->setSurfaces(surfaces);

        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        backdropWindow.setGeometry(QRect(screen.center() - QPoint(300, 250), QSize(600, 500)));
        backdropWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdropWindow));
        QTest::qWait(100);
        disc = QRect(screen.center() - QPoint(130, 130), QSize(260, 260));
        // The capture draws the pointer; it starts in the middle of the screen.
        ASSERT_TRUE(xdotool({s("mousemove"), s("5"), s("5")}));
    }

    // Which of 1, 2 and 3 the screen shows on the disc: the one whose figure's white
    // pixels match the screen's best; 0 when none matches well.
    int figureOnScreen()
    {
        const QImage screen = grabRoot();
        if (screen.isNull())
            return 0;
        const QRegion seen = whitePixels(screen, disc, false);
        int best = 0;
        double bestOverlap = 0.9;
        for (int figure = 1; figure <= 3; ++figure) {
            QImage drawn(QGuiApplication::primaryScreen()->geometry().size(),
                         QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::transparent);
            QPainter painter(&drawn);
            CountdownOverlayWindow::paintCount(painter, drawn.size(), figure, true);
            painter.end();
            const QRegion expected = whitePixels(drawn, disc, true);
            const double overlap = double(pixelCount(seen & expected)) /
                                   double(std::max<qsizetype>(1, pixelCount(seen | expected)));
            if (overlap > bestOverlap) {
                best = figure;
                bestOverlap = overlap;
            }
        }
        return best;
    }

    bool noCountdownWindowLeft() const
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::none_of(windows.cbegin(), windows.cend(), [](QWidget *w) {
            return qobject_cast<CountdownOverlayWindow *>(w) != nullptr;
        });
    }

    QList<CaptureResult> panels;
    QList<QPointer<CountdownOverlayWindow>> made;
    Backdrop backdropWindow;
    QRect disc; // in root coordinates
};

} // namespace

TEST_F(CountdownCaptureX11Test, ADelayedScreenshotCountsThreeTwoOneAndCapturesNoneOfIt)
{
    const std::optional<double> delay = 3.0;
    QCoro::Task<> capture = coordinator->captureFullScreen(delay);
    QList<int> shown;
    for (int expected : {3, 2, 1}) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return coordinator->countdownRemaining() == expected; }, 3000));
        // Each figure stays a second; it is on screen well before then.
        int figure = 0;
        (void)QTest::qWaitFor([&] { return (figure = figureOnScreen()) == expected; }, 700);
        shown.append(figure);
    }
    awaitTask(std::move(capture), 5000);

    EXPECT_EQ(shown, (QList<int>{3, 2, 1}));
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made.first().isNull()) << "dropped after the countdown";
    ASSERT_EQ(panels.size(), 1);
    const QImage captured = panels.first().image.convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(captured.rect().contains(disc));
    int overlayPixels = 0;
    for (int y = disc.top(); y <= disc.bottom(); ++y)
        for (int x = disc.left(); x <= disc.right(); ++x)
            overlayPixels += captured.pixelColor(x, y) != backdrop;
    EXPECT_EQ(overlayPixels, 0);
}

TEST_F(CountdownCaptureX11Test, ADelayOfOneShowsOneThenTheWindowIsGone)
{
    const std::optional<double> delay = 1.0;
    QCoro::Task<> capture = coordinator->captureFullScreen(delay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->countdownRemaining() == 1; }, 3000));
    ASSERT_EQ(made.size(), 1);
    ASSERT_FALSE(made.first().isNull());
    EXPECT_TRUE(made.first()->isVisible());
    EXPECT_EQ(made.first()->count(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return figureOnScreen() == 1; }, 800));

    awaitTask(std::move(capture), 5000);
    EXPECT_TRUE(made.first().isNull());
    EXPECT_TRUE(noCountdownWindowLeft());
    EXPECT_EQ(panels.size(), 1);
}

TEST_F(CountdownCaptureX11Test, NoDelayMakesNoWindow)
{
    const std::optional<double> delay = 0.0;
    awaitTask(coordinator->captureFullScreen(delay), 5000);
    EXPECT_TRUE(made.isEmpty());
    EXPECT_TRUE(noCountdownWindowLeft());
    EXPECT_EQ(panels.size(), 1);
}
