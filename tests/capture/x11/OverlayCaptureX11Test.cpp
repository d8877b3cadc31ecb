// The overlays in front of the real X11 capture: a region dragged with the real region
// selector and a window chosen in the real picker are captured as the desktop shows
// them, with no trace of the overlay that covered the screen a moment before.

#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureEntryPoints.h"
#include "capture/OverlayTestSupport.h"
#include "capture/RegionSelectorView.h"
#include "capture/RegionSelectorWindow.h"
#include "capture/SourcePickerCards.h"
#include "capture/SourcePickerOverlayController.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "history/CaptureHistory.h"
#include "platform/PermissionProbe.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/ShownTopLevel.h"
#include "support/Utf8.h"
#include "support/X11CaptureStack.h"
#include "support/X11TestDesktop.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <QSignalSpy>

using namespace overlaytest;

namespace {

// The number of pixels of `actual` that differ from `expected`.
int countDifferences(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return -1;
    int count = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if ((actual.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF))
                ++count;
        }
    }
    return count;
}


class OverlayCaptureX11Test : public ::testing::Test, protected X11CaptureStack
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
        coordinator->setSurfaces(surfaces);
        entries = std::make_unique<CaptureEntryPoints>(
            CaptureEntryPoints::Services{*coordinator, settings, clock, permissions});
        entries->setKeyWindowCloser([] {});
    }

    std::unique_ptr<CaptureEntryPoints> entries;
    QList<CaptureResult> panels;
};

} // namespace

TEST_F(OverlayCaptureX11Test, ADraggedRegionIsCapturedWithoutTheSelector)
{
    X11TestDesktop desktop;
    const QImage picture = X11TestDesktop::pattern(QSize(300, 200), 5);
    const X11TestDesktop::Window shown =
        desktop.open(picture, QPoint(200, 150), s("Target"), 6161, s("Target"));
    // A region capture draws the pointer, and the seat's pointer is wherever the last
    // test on it left it: far from the region here.
    desktop.warpPointer(QGuiApplication::primaryScreen()->geometry().bottomRight());

    QCoro::Task<> capture = entries->captureRegionInteractive();
    RegionSelectorWindow *panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (panel = shownTopLevel<RegionSelectorWindow>()) != nullptr; }, 3000));
    ASSERT_TRUE(waitForKeyboard(true));
    // Inside the window, away from its edges so nothing snaps.
    const QPoint from = shown.frame.topLeft() + QPoint(40, 30) - panel->frame().topLeft();
    drag(panel->selectorView(), from, from + QPoint(120, 90));
    key(panel, Qt::Key_Return);
    awaitTask(std::move(capture), 10000);

    ASSERT_EQ(panels.size(), 1);
    EXPECT_EQ(panels.first().source.description(), s("Region 120×90"));
    EXPECT_EQ(countDifferences(panels.first().image, picture.copy(40, 30, 120, 90)), 0);
    EXPECT_TRUE(waitForKeyboard(false));
    desktop.close(shown);
}

TEST_F(OverlayCaptureX11Test, APickedWindowIsCapturedWithoutThePicker)
{
    X11TestDesktop desktop;
    const QImage picture = X11TestDesktop::pattern(QSize(260, 180), 8);
    const X11TestDesktop::Window shown =
        desktop.open(picture, QPoint(300, 250), s("Pick me"), 7171, s("Pickable"));

    awaitTask(entries->pickAndCaptureWindow());
    SourcePickerOverlayView *view = entries->sourcePicker().window();
    ASSERT_TRUE(view);
    PickerCard *card = nullptr;
    for (PickerCard *each : view->cards()) {
        if (static_cast<PickerWindowCard *>(each)->primary() == s("Pick me"))
            card = each;
    }
    ASSERT_TRUE(card) << "the test window is not offered";
    QSignalSpy finished(entries.get(), &CaptureEntryPoints::pickedCaptureFinished);
    mouse(card, QEvent::MouseButtonPress, card->rect().center());
    mouse(card, QEvent::MouseButtonRelease, card->rect().center());
    ASSERT_TRUE(finished.wait(10000));

    ASSERT_EQ(panels.size(), 1);
    EXPECT_EQ(panels.first().source.description(), s("Window: Pick me"));
    EXPECT_EQ(countDifferences(panels.first().image, picture), 0);
    desktop.close(shown);
}
