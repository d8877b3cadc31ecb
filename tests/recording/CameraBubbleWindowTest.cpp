// The camera bubble under the session's window manager: where it starts, how it is kept
// inside the recorded content, dragging it by its circle and resizing it by its grip with
// QTest's mouse, the frames it reports, and what its circle shows of the camera.

#include "recording/CameraBubbleWindow.h"

#include "platform/DesktopCompositing.h"
#include "recording/CameraCaptureController.h"
#include "support/SyntheticCameraSource.h"
#include "support/ToolRun.h"
#include "ui/FontRegistrar.h"

#include <gtest/gtest.h>
#include <memory>

#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

namespace {

QImage grabScreen(const QRect &area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

std::string describe(const QRect &r)
{
    return QStringLiteral("(%1, %2, %3 x %4)")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

bool isClamped(const QRect &frame, const QRect &content)
{
    return CameraBubbleWindow::clampedOrigin(frame.topLeft(), frame.size(), content) ==
           frame.topLeft();
}

TEST(CameraBubbleGeometryTest, StartingSideAndCorner)
{
    struct Row
    {
        const char *name;
        QSize content;
        int side;
    };
    const Row rows[] = {
        {"large content", {1920, 1080}, 160},
        {"shorter side just leaves 160 and 8", {400, 168}, 160},
        {"shorter side less 8", {150, 120}, 112},
        {"tall content", {120, 900}, 112},
        {"never below 90, though larger than the content", {80, 60}, 90},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CameraBubbleWindow::startingSide(row.content), row.side);
    }
    // The bottom-right corner 20 in from the content's.
    EXPECT_EQ(CameraBubbleWindow::startingFrame(QRect(0, 0, 1920, 1080)),
              QRect(1740, 900, 160, 160));
    EXPECT_EQ(CameraBubbleWindow::startingFrame(QRect(200, 100, 150, 120)),
              QRect(218, 88, 112, 112));
}

TEST(CameraBubbleGeometryTest, ClampedOriginKeepsTheBubbleInsideItsContent)
{
    const QRect content(100, 50, 800, 600); // right edge 900, bottom edge 650
    struct Row
    {
        const char *name;
        QPoint origin;
        QSize size;
        QRect content;
        QPoint clamped;
    };
    const Row rows[] = {
        {"inside", {300, 200}, {160, 160}, content, {300, 200}},
        {"touching the bottom-right corner", {740, 490}, {160, 160}, content, {740, 490}},
        {"past the left and top", {20, -30}, {160, 160}, content, {100, 50}},
        {"past the right and bottom", {850, 600}, {160, 160}, content, {740, 490}},
        {"wider and taller than the content: left and bottom edges",
         {400, 400},
         {90, 90},
         QRect(300, 300, 80, 60),
         {300, 270}},
        {"taller only: bottom edge, x clamped as usual",
         {10, 10},
         {90, 90},
         QRect(300, 300, 200, 60),
         {300, 270}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CameraBubbleWindow::clampedOrigin(row.origin, row.size, row.content),
                  row.clamped);
    }
}

// A bubble on screen over `content`, with the frames it reported.
class CameraBubbleWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FontRegistrar::registerAll(); }

    std::unique_ptr<CameraBubbleWindow> show(const QRect &content,
                                             CameraCaptureController *controller = nullptr)
    {
        auto bubble = std::make_unique<CameraBubbleWindow>(controller, content);
        bubble->onMove = [this](const QRect &frame) { reported.append(frame); };
        bubble->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(bubble.get()));
        return bubble;
    }

    // Presses at `local`, then follows the pointer in `steps` equal moves to `local` +
    // `delta` in global terms, whatever the window does meanwhile; `afterStep` sees each.
    static void drag(CameraBubbleWindow &bubble, QPoint local, QPoint delta, int steps = 4,
                     const std::function<void()> &afterStep = {})
    {
        const QPoint pressGlobal = bubble.mapToGlobal(local);
        QTest::mousePress(&bubble, Qt::LeftButton, {}, local);
        for (int i = 1; i <= steps; ++i) {
            const QPoint global = pressGlobal + delta * i / steps;
            QTest::mouseMove(&bubble, bubble.mapFromGlobal(global));
            if (afterStep)
                afterStep();
        }
        QTest::mouseRelease(&bubble, Qt::LeftButton, {}, bubble.mapFromGlobal(pressGlobal + delta));
    }

    static QPoint circleCentre(const CameraBubbleWindow &bubble) { return bubble.rect().center(); }
    static QPoint gripCentre(const CameraBubbleWindow &bubble)
    {
        return bubble.gripRect().center();
    }

    void expectReportsClamped(const CameraBubbleWindow &bubble)
    {
        ASSERT_FALSE(reported.isEmpty());
        for (const QRect &frame : reported)
            EXPECT_TRUE(isClamped(frame, bubble.containingRect())) << describe(frame);
        EXPECT_EQ(reported.last(), bubble.geometry()) << describe(reported.last());
    }

    QList<QRect> reported;
};

TEST_F(CameraBubbleWindowTest, DraggingTheCircleMovesItUpToTheContentsEdges)
{
    const QRect content(200, 100, 800, 600);
    auto bubble = show(content);
    EXPECT_EQ(bubble->geometry(), QRect(820, 520, 160, 160));

    drag(*bubble, circleCentre(*bubble), QPoint(-300, -200));
    EXPECT_EQ(bubble->geometry(), QRect(520, 320, 160, 160));
    expectReportsClamped(*bubble);

    reported.clear();
    drag(*bubble, circleCentre(*bubble), QPoint(-2000, 2000));
    EXPECT_EQ(bubble->geometry(), QRect(200, 540, 160, 160));
    expectReportsClamped(*bubble);

    // A press in a corner outside the circle moves nothing.
    reported.clear();
    drag(*bubble, QPoint(2, 2), QPoint(300, -300));
    EXPECT_EQ(bubble->geometry(), QRect(200, 540, 160, 160));
    EXPECT_TRUE(reported.isEmpty());

    // Moved by anything but its own handling (here the X server on a tool's behalf), it
    // goes back where it was and reports nothing new.
    ASSERT_EQ(runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowmove"), QString::number(bubble->winId()),
                       QStringLiteral("0"), QStringLiteral("0")})
                  .exitCode,
              0);
    QTest::qWait(300);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return bubble->geometry() == QRect(200, 540, 160, 160); }, 2000))
        << describe(bubble->geometry());
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(CameraBubbleWindowTest, ABubbleLargerThanItsContentSitsAtTheLeftAndBottomEdges)
{
    const QRect content(300, 300, 80, 60);
    auto bubble = show(content);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bubble->geometry() == QRect(300, 270, 90, 90); }))
        << describe(bubble->geometry());
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.last(), QRect(300, 270, 90, 90));
}

TEST_F(CameraBubbleWindowTest, TheGripResizesFromAFixedTopLeftCorner)
{
    struct Row
    {
        const char *name;
        QSize content;
        QPoint drag;
        int side;
    };
    const Row rows[] = {
        {"right and down by 100", {800, 600}, {100, 100}, 260},
        {"right only by 100: half of it", {800, 600}, {100, 0}, 210},
        {"left by 200: the minimum", {800, 600}, {-200, 0}, 90},
        {"up and left: the minimum", {800, 600}, {-300, -300}, 90},
        {"far: no more than 480", {800, 600}, {1000, 1000}, 480},
        {"far in small content: its shorter side", {400, 300}, {1000, 1000}, 300},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QRect content(QPoint(200, 100), row.content);
        auto bubble = show(content);
        // From near the content's top-left corner, where a grown bubble still fits.
        const QPoint start = content.topLeft() + QPoint(20, 20);
        drag(*bubble, circleCentre(*bubble), start - bubble->pos());
        ASSERT_EQ(bubble->pos(), start);
        reported.clear();

        const QRect after(
            CameraBubbleWindow::clampedOrigin(start, QSize(row.side, row.side), content),
            QSize(row.side, row.side));
        const bool fits = after.topLeft() == start;
        drag(*bubble, gripCentre(*bubble), row.drag, 4, [&] {
            if (fits) {
                EXPECT_EQ(bubble->pos(), start) << "the top-left corner moved during the drag";
            }
        });
        EXPECT_EQ(bubble->geometry(), after) << describe(bubble->geometry());
        expectReportsClamped(*bubble);
        EXPECT_EQ(bubble->gripRect(), QRect(row.side - 22, row.side - 22, 22, 22));
    }
}

// A compositing manager that blends (the session runs none), for as long as it lives.
class RunningCompositor
{
public:
    RunningCompositor()
    {
        m_process.start(QStringLiteral("xcompmgr"), {});
        m_running = m_process.waitForStarted() &&
                    QTest::qWaitFor([] { return isCompositingManagerRunning(); });
    }
    ~RunningCompositor()
    {
        m_process.terminate();
        m_process.waitForFinished();
        EXPECT_TRUE(QTest::qWaitFor([] { return !isCompositingManagerRunning(); }));
    }
    bool isRunning() const { return m_running; }

private:
    QProcess m_process;
    bool m_running = false;
};

void expectCameraCircle(const QRect &content, bool compositing)
{
    // Something known under the bubble's corners.
    QWidget underneath(nullptr, Qt::FramelessWindowHint);
    underneath.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    underneath.setPalette(palette);
    underneath.setGeometry(content);
    underneath.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&underneath));

    SyntheticCameraSource *camera = nullptr;
    CameraCaptureController controller(
        [&camera]() -> std::unique_ptr<CameraSource> {
            auto source = std::make_unique<SyntheticCameraSource>(); // 1280 x 720 with side bands
            camera = source.get();
            return source;
        },
        [](const QString &) {
            return std::optional(MediaDevice{QStringLiteral("cam"), QStringLiteral("Camera")});
        });
    controller.start(QString());
    CameraBubbleWindow bubble(&controller, content);
    bubble.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bubble));
    const QRect frame = bubble.geometry();
    const int side = frame.width();
    const QPoint centre(side / 2, side / 2);

    ASSERT_TRUE(camera->deliverFrame());
    // No call on the window: the frame's arrival repaints it.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return QColor(grabScreen(frame).pixel(centre - QPoint(20, 0))) ==
               SyntheticCameraSource::centreLeft;
    }));
    // The compositing manager draws the screen a moment later.
    QTest::qWait(compositing ? 300 : 0);
    const QImage shown = grabScreen(frame);
    struct Probe
    {
        const char *name;
        QPoint at;
        QColor colour;
    };
    const Probe probes[] = {
        {"left of the centre: the square's left half, not mirrored", centre - QPoint(20, 0),
         SyntheticCameraSource::centreLeft},
        {"right of the centre", centre + QPoint(20, 0), SyntheticCameraSource::centreRight},
        {"just inside the left edge: the red band is cut away", QPoint(6, side / 2),
         SyntheticCameraSource::centreLeft},
        {"just inside the right edge: the blue band is cut away", QPoint(side - 7, side / 2 - 20),
         SyntheticCameraSource::centreRight},
        {"the border", QPoint(1, side / 2), QColor(Qt::white)},
        {"a corner outside the circle: the window underneath", QPoint(3, 3), QColor(255, 0, 255)},
        {"the corner opposite the grip", QPoint(side - 3, 3), QColor(255, 0, 255)},
    };
    for (const Probe &probe : probes) {
        SCOPED_TRACE(probe.name);
        const QColor seen(shown.pixel(probe.at));
        // The border is blended at 0.9 where a compositing manager runs.
        EXPECT_LE(std::abs(seen.red() - probe.colour.red()) +
                      std::abs(seen.green() - probe.colour.green()) +
                      std::abs(seen.blue() - probe.colour.blue()),
                  80)
            << seen.name().toStdString() << " instead of " << probe.colour.name().toStdString();
    }
}

TEST_F(CameraBubbleWindowTest, TheCircleShowsTheNewestFrameCentreCroppedWithoutBlackCorners)
{
    const QRect content(200, 100, 800, 600);
    if (isCompositingManagerRunning()) {
        SCOPED_TRACE("with the session's compositing manager");
        expectCameraCircle(content, true);
        return;
    }
    {
        SCOPED_TRACE("without a compositing manager");
        expectCameraCircle(content, false);
    }
    {
        SCOPED_TRACE("with a compositing manager");
        RunningCompositor compositor;
        ASSERT_TRUE(compositor.isRunning());
        expectCameraCircle(content, true);
    }
}

TEST_F(CameraBubbleWindowTest, TheGripShowsACrosshairWhileThePointerIsOverIt)
{
    auto bubble = show(QRect(200, 100, 800, 600));
    QCursor::setPos(bubble->mapToGlobal(gripCentre(*bubble)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bubble->isGripHovered(); }));
    EXPECT_EQ(bubble->cursor().shape(), Qt::CrossCursor);
    QCursor::setPos(bubble->mapToGlobal(circleCentre(*bubble)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bubble->isGripHovered(); }));
    EXPECT_EQ(bubble->cursor().shape(), Qt::ArrowCursor);
}

} // namespace
