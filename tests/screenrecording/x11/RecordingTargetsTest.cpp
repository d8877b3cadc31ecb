// The recording targets over a desktop in memory: which display, window or application
// each finder settles on, where the webcam may go, and what it says when it cannot.

#include "screenrecording/RecordingTargets.h"

#include "capture/CaptureEngine.h"
#include "capture/OverlayTestSupport.h"
#include "capture/SourcePickerCards.h"
#include "capture/SourcePickerOverlayController.h"
#include "capture/SourcePickerOverlayView.h"
#include "foundation/Clock.h"
#include "support/AwaitTask.h"
#include "support/FakeScreenCapture.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace overlaytest;

namespace {

const ScreenDisplay primary{1, s("Primary"), QRect(0, 0, 1280, 800), true};
const ScreenDisplay second{2, s("Second"), QRect(1280, 0, 1024, 768), false};

ScreenWindow windowOf(quint32 id, qint64 pid, const QRect &frame, const char *title)
{
    ScreenWindow window;
    window.windowID = id;
    window.frame = frame;
    window.title = s(title);
    window.owningApplication = ScreenApplication{pid, s("App %1").arg(pid), s("app%1").arg(pid)};
    return window;
}

std::string messageOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const OrveloError &error) {
        return error.what();
    }
    return "(nothing thrown)";
}

struct RecordingTargetsTest : ::testing::Test
{
    std::shared_ptr<FakeScreenCapture> screen = std::make_shared<FakeScreenCapture>();
    CaptureEngine engine{screen};
    SystemClock clock;
    RecordingTargets targets{engine, clock};
    CaptureEntryPoints::ScreenLayout layout{{primary.frame, second.frame}, std::nullopt, 0};

    void SetUp() override
    {
        screen->content.displays = {primary, second};
        targets.setScreenLayoutSource([this] { return layout; });
    }

    SourcePickerOverlayView *waitForPicker()
    {
        SourcePickerOverlayView *view = nullptr;
        (void)QTest::qWaitFor([&] { return (view = targets.sourcePicker().window()) != nullptr; },
                              5000);
        return view;
    }

    static void click(QWidget *card)
    {
        mouse(card, QEvent::MouseButtonPress, card->rect().center());
        mouse(card, QEvent::MouseButtonRelease, card->rect().center());
    }
};

} // namespace

TEST_F(RecordingTargetsTest, TheDisplayUnderThePointerElseTheFirst)
{
    struct Case
    {
        const char *name;
        std::optional<QPoint> pointer;
        QList<QRect> screens;
        ScreenDisplay display;
        std::optional<QRect> webcamArea;
    };
    const Case cases[] = {
        {"on the second", QPoint(1500, 300), {primary.frame, second.frame}, second, second.frame},
        {"on the first", QPoint(10, 10), {primary.frame, second.frame}, primary, primary.frame},
        {"on neither", QPoint(1500, 790), {primary.frame, second.frame}, primary, primary.frame},
        {"not on this desktop",
         std::nullopt,
         {primary.frame, second.frame},
         primary,
         primary.frame},
        {"no screen shows it: no webcam", QPoint(1500, 300), {primary.frame}, second, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        screen->pointer = c.pointer;
        layout.screens = c.screens;
        const std::optional<RecordingTarget> target = awaitTask(targets.displayUnderPointer());
        ASSERT_TRUE(target);
        EXPECT_EQ(target->stream.kind, FrameStreamTarget::Kind::Display);
        EXPECT_EQ(target->stream.display, c.display);
        EXPECT_EQ(target->frameRect, c.display.frame);
        EXPECT_EQ(target->contentRect, c.webcamArea);
        EXPECT_FALSE(target->isRegion);
    }
}

TEST_F(RecordingTargetsTest, FindersThatCannotSayWhy)
{
    const ScreenCaptureError refused(ScreenCaptureError::Kind::AccessDenied,
                                     s("Screen access was refused."));
    targets.setRegionSelector(
        []() -> QCoro::Task<std::optional<QRectF>> { co_return QRectF(10, 10, 300, 200); });
    struct Case
    {
        const char *name;
        std::function<QCoro::Task<std::optional<RecordingTarget>>()> find;
        bool listingFails;
        std::string message;
    };
    const Case cases[] = {
        {"display, listing refused", [&] { return targets.displayUnderPointer(); }, true,
         "Screen access was refused."},
        {"display, none listed", [&] { return targets.displayUnderPointer(); }, false,
         "No display available to record."},
        {"region, listing refused", [&] { return targets.region(); }, true,
         "Screen access was refused."},
        {"region, none listed", [&] { return targets.region(); }, false,
         "No display available to record."},
        // The screen picker goes on as if there were no display, and reports as the
        // display under the pointer does.
        {"screen picker, listing refused", [&] { return targets.pickDisplay(); }, true,
         "Screen access was refused."},
        {"screen picker, none listed", [&] { return targets.pickDisplay(); }, false,
         "No display available to record."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        screen->content.displays.clear();
        if (c.listingFails)
            screen->failure = refused;
        else
            screen->failure.reset();
        QSignalSpy presented(&targets.sourcePicker(), &SourcePickerOverlayController::presented);
        EXPECT_EQ(messageOf([&] { awaitTask(c.find()); }), c.message);
        EXPECT_EQ(presented.size(), 0);
    }
}

TEST_F(RecordingTargetsTest, ACancelledRegionFindsNothingAndListsNothing)
{
    targets.setRegionSelector(
        []() -> QCoro::Task<std::optional<QRectF>> { co_return std::nullopt; });
    EXPECT_FALSE(awaitTask(targets.region()));
    EXPECT_EQ(screen->contentQueries, 0);
}

TEST_F(RecordingTargetsTest, OneDisplayIsRecordedWithoutThePicker)
{
    screen->content.displays = {primary};
    screen->pointer = QPoint(2000, 2000);
    QSignalSpy presented(&targets.sourcePicker(), &SourcePickerOverlayController::presented);
    const std::optional<RecordingTarget> target = awaitTask(targets.pickDisplay());
    ASSERT_TRUE(target);
    EXPECT_EQ(target->stream.display, primary);
    EXPECT_EQ(presented.size(), 0);
}

TEST_F(RecordingTargetsTest, TheScreenPickerAsksToRecordAndGivesThePickedDisplay)
{
    QCoro::Task<std::optional<RecordingTarget>> finding = targets.pickDisplay();
    SourcePickerOverlayView *view = waitForPicker();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->cards().size(), 2);
    PickerCard *card = nullptr;
    for (PickerCard *each : view->cards()) {
        if (!static_cast<MonitorCard *>(each)->isPrimary())
            card = each;
    }
    ASSERT_TRUE(card);
    click(card);
    const std::optional<RecordingTarget> target = awaitTask(std::move(finding));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->stream.kind, FrameStreamTarget::Kind::Display);
    EXPECT_EQ(target->stream.display, second);
    EXPECT_EQ(target->contentRect, second.frame);
    EXPECT_FALSE(targets.sourcePicker().isShowing());
}

TEST_F(RecordingTargetsTest, APickedWindowIsRecordedAloneOrNotAtAllWithoutADisplay)
{
    const ScreenWindow window = windowOf(42, 700, QRect(1400, 100, 400, 300), "Notes");
    screen->content.windows = {window};
    for (bool listingFailsAfterThePick : {false, true}) {
        SCOPED_TRACE(listingFailsAfterThePick ? "listing fails after the pick" : "listed");
        screen->failure.reset();
        QCoro::Task<std::optional<RecordingTarget>> finding = targets.pickWindow();
        SourcePickerOverlayView *view = waitForPicker();
        ASSERT_TRUE(view);
        ASSERT_EQ(view->cards().size(), 1);
        if (listingFailsAfterThePick)
            screen->failure = ScreenCaptureError(ScreenCaptureError::Kind::Failed, s("Gone."));
        click(view->cards().first());
        if (listingFailsAfterThePick) {
            EXPECT_EQ(messageOf([&] { awaitTask(std::move(finding)); }),
                      "No display available to record.");
            continue;
        }
        const std::optional<RecordingTarget> target = awaitTask(std::move(finding));
        ASSERT_TRUE(target);
        EXPECT_EQ(target->stream.kind, FrameStreamTarget::Kind::Window);
        EXPECT_EQ(target->stream.window, window);
        EXPECT_EQ(target->frameRect, window.frame);
        EXPECT_EQ(target->contentRect, window.frame) << "the webcam goes on the window";
        EXPECT_FALSE(target->isRegion);
    }
}

TEST_F(RecordingTargetsTest, TheWindowPickerOpensEmptyWhenTheListingFailsAndEscFindsNothing)
{
    screen->content.windows = {windowOf(42, 700, QRect(100, 100, 400, 300), "Notes")};
    screen->failure = ScreenCaptureError(ScreenCaptureError::Kind::AccessDenied, s("No."));
    QCoro::Task<std::optional<RecordingTarget>> finding = targets.pickWindow();
    SourcePickerOverlayView *view = waitForPicker();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->cards().isEmpty());
    key(view, Qt::Key_Escape);
    EXPECT_FALSE(awaitTask(std::move(finding)));
    EXPECT_FALSE(targets.sourcePicker().isShowing());
}

TEST_F(RecordingTargetsTest, AnotherPickerTakingThePlaceFindsNothing)
{
    screen->content.windows = {windowOf(42, 700, QRect(100, 100, 400, 300), "Notes")};
    QCoro::Task<std::optional<RecordingTarget>> finding = targets.pickWindow();
    ASSERT_TRUE(waitForPicker());
    targets.sourcePicker().close();
    EXPECT_FALSE(awaitTask(std::move(finding)));
}

TEST_F(RecordingTargetsTest, AnApplicationIsRecordedOnTheFirstDisplayShowingOneOfItsWindows)
{
    screen->content.windows = {
        windowOf(1, 500, QRect(1400, 100, 400, 300), "Editor"),
        windowOf(2, 600, QRect(100, 100, 400, 300), "Other"),
    };
    screen->content.applications = {*screen->content.windows[0].owningApplication,
                                    *screen->content.windows[1].owningApplication};
    QCoro::Task<std::optional<RecordingTarget>> finding = targets.pickApplication();
    SourcePickerOverlayView *view = waitForPicker();
    ASSERT_TRUE(view);
    PickerCard *card = nullptr;
    for (PickerCard *each : view->cards()) {
        if (static_cast<PickerWindowCard *>(each)->primary() == s("App 500"))
            card = each;
    }
    ASSERT_TRUE(card) << "the application is not offered";
    click(card);
    const std::optional<RecordingTarget> target = awaitTask(std::move(finding));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->stream.kind, FrameStreamTarget::Kind::Application);
    EXPECT_EQ(target->stream.processID, 500);
    EXPECT_EQ(target->stream.display, second);
    EXPECT_EQ(target->frameRect, second.frame);
    EXPECT_EQ(target->contentRect, second.frame);
}

TEST(RecordingTargetsGeometry, ApplicationDisplay)
{
    ShareableContent content;
    content.displays = {primary, second};
    content.windows = {windowOf(1, 500, QRect(1400, 100, 100, 100), "On the second"),
                       windowOf(2, 600, QRect(10, 10, 100, 100), "On the first"),
                       windowOf(3, 700, QRect(1200, 10, 200, 100), "Across both"),
                       windowOf(4, 800, QRect(5000, 10, 100, 100), "Off every display")};
    struct Case
    {
        qint64 processID;
        std::optional<ScreenDisplay> display;
    };
    const Case cases[] = {
        {500, second},  {600, primary},
        {700, primary}, // the first display, in order, that one of its windows meets
        {800, primary}, // none meets a display: the first
        {900, primary}, // no window at all
    };
    for (const Case &c : cases)
        EXPECT_EQ(RecordingTargets::applicationDisplay(content, c.processID), c.display)
            << c.processID;
    EXPECT_EQ(RecordingTargets::applicationDisplay(ShareableContent(), 500), std::nullopt);
}
