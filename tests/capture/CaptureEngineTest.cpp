#include "capture/CaptureEngine.h"
#include "capture/CaptureError.h"
#include "support/AwaitTask.h"
#include "support/FakeScreenCapture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

ScreenDisplay display(quint32 id, QRect frame)
{
    ScreenDisplay d;
    d.displayID = id;
    d.frame = frame;
    return d;
}

ScreenWindow appWindow(qint64 pid, QRect frame)
{
    ScreenWindow w;
    w.windowID = quint32(frame.x() + frame.y() * 7 + pid);
    w.frame = frame;
    w.outerFrame = frame;
    w.owningApplication = ScreenApplication{pid, QStringLiteral("App%1").arg(pid), QStringLiteral("app")};
    return w;
}

class CaptureEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        screen->content.displays = {display(1, QRect(0, 0, 800, 600)), display(2, QRect(800, 0, 1000, 700))};
    }

    std::shared_ptr<FakeScreenCapture> screen = std::make_shared<FakeScreenCapture>();
    CaptureEngine engine{screen};
};

} // namespace

TEST_F(CaptureEngineTest, ApplicationIsCapturedOnTheFirstDisplayShowingItAndCroppedToItsWindows)
{
    screen->content.windows = {appWindow(5, QRect(900, 100, 300, 200)), appWindow(5, QRect(1000, 250, 100, 100)),
                               appWindow(6, QRect(10, 10, 300, 300))};
    const QImage image = awaitTask(engine.captureApplication(ScreenApplication{5, {}, {}}));
    EXPECT_EQ(screen->lastApplicationDisplay->displayID, 2u);
    EXPECT_EQ(image.size(), QSize(300, 250)); // union (900,100)-(1200,350)
    EXPECT_EQ(screen->contentQueries, 1);
}

TEST_F(CaptureEngineTest, ApplicationAcrossDisplaysIsClippedToTheChosenOne)
{
    screen->content.windows = {appWindow(5, QRect(700, 100, 300, 200))};
    const QImage image = awaitTask(engine.captureApplication(ScreenApplication{5, {}, {}}));
    EXPECT_EQ(screen->lastApplicationDisplay->displayID, 1u);
    EXPECT_EQ(image.size(), QSize(100, 200));
}

TEST_F(CaptureEngineTest, ApplicationWithoutSizableWindowsGetsTheWholeFirstDisplay)
{
    screen->content.windows = {appWindow(5, QRect(900, 100, 1, 200))};
    const QImage image = awaitTask(engine.captureApplication(ScreenApplication{5, {}, {}}));
    EXPECT_EQ(screen->lastApplicationDisplay->displayID, 1u);
    EXPECT_EQ(image.size(), QSize(800, 600));
}

TEST_F(CaptureEngineTest, NoDisplayMeansNoDisplayFound)
{
    screen->content.displays.clear();
    EXPECT_THROW(awaitTask(engine.captureApplication(ScreenApplication{5, {}, {}})), CaptureError);
    try {
        awaitTask(engine.captureActiveDisplay(5));
        FAIL() << "captured without a display";
    } catch (const CaptureError &error) {
        EXPECT_EQ(error.kind(), CaptureError::Kind::NoDisplayFound);
        EXPECT_EQ(error.userFacingMessage(), QStringLiteral("No display found for capture."));
    }
    EXPECT_TRUE(awaitTask(engine.listDisplays()).isEmpty());
}

TEST_F(CaptureEngineTest, RegionOutsideItsDisplayFailsAfterLoggingTheImageSize)
{
    LogCapture log;
    const QImage inside = awaitTask(engine.captureRegion(QRectF(700, 500, 200, 200), screen->content.displays[0]));
    EXPECT_EQ(inside.size(), QSize(100, 100));
    try {
        awaitTask(engine.captureRegion(QRectF(900, 0, 50, 50), screen->content.displays[0]));
        FAIL() << "cropped outside the display";
    } catch (const CaptureError &error) {
        EXPECT_EQ(error.kind(), CaptureError::Kind::CropFailed);
        EXPECT_EQ(error.userFacingMessage(), QStringLiteral("Failed to crop the captured image."));
    }
    EXPECT_TRUE(log.contains(QStringLiteral("captureRegion crop failed — local rect mapped outside the 800x600 image")));
}

TEST_F(CaptureEngineTest, ActiveDisplayFollowsTheProcessElseTheFirstDisplay)
{
    screen->content.windows = {appWindow(5, QRect(900, 100, 300, 200))};
    EXPECT_EQ(awaitTask(engine.captureActiveDisplay(5)).second.displayID, 2u);
    EXPECT_EQ(awaitTask(engine.captureActiveDisplay(std::nullopt)).second.displayID, 1u);
    EXPECT_EQ(awaitTask(engine.captureActiveDisplay(99)).second.displayID, 1u);
}

TEST_F(CaptureEngineTest, OddWindowIsPaddedNotScaled)
{
    const QImage image = awaitTask(engine.captureWindow(appWindow(5, QRect(0, 0, 301, 200))));
    EXPECT_EQ(image.size(), QSize(302, 200));
    EXPECT_EQ(image.pixelColor(300, 10), screen->applicationColor);
    EXPECT_EQ(image.pixelColor(301, 10).alpha(), 0);
}

TEST_F(CaptureEngineTest, ScreenFailuresPassThroughUnchanged)
{
    screen->failure = ScreenCaptureError(ScreenCaptureError::Kind::AccessDenied, QStringLiteral("refused"));
    try {
        awaitTask(engine.captureDisplay(screen->content.displays[0]));
        FAIL() << "no error";
    } catch (const ScreenCaptureError &error) {
        EXPECT_EQ(error.kind(), ScreenCaptureError::Kind::AccessDenied);
    }
}
