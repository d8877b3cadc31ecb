// Screen recording in the running application: the record section's "Screen" button, the
// countdown, the floating control bar's stop and cancel, the finished file filed in
// "Recordings" and opened in the desktop's player, a GIF, and the tray, toolbar and
// shortcut entry points.

#include "app/MenuActions.h"
#include "app/RecordingAppFixture.h"
#include "capture/CaptureHotkeyManager.h"
#include "capture/CaptureMenuView.h"
#include "capture/HotkeyAction.h"
#include "capture/HotkeyNotifications.h"
#include "capture/QuickAccessToolbar.h"
#include "capture/RegionSelectorWindow.h"
#include "recording/RecordingBarKit.h"
#include "screenrecording/RecordMenuView.h"
#include "screenrecording/RecordingControlsWindow.h"
#include "screenrecording/RecordingCoordinator.h"
#include "support/BrowserRecorder.h"
#include "support/RecordedMedia.h"
#include "support/ServedTools.h"
#include "support/ShownWidget.h"
#include "support/Utf8.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>

namespace {

class ScreenRecordingTest : public RecordingAppFixture
{
protected:
    // Opens the record section and presses its "Screen" button.
    void pressScreenInTheRecordSection()
    {
        delegate->openMainWindow(MainSection::record);
        RecordMenuView *menu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (menu = shownWidget<RecordMenuView>()) != nullptr; }, 5000));
        ASSERT_EQ(menu->startButtons().size(), 4);
        QTest::mouseClick(menu->startButtons().front(), Qt::LeftButton);
    }
};

} // namespace

TEST_F(ScreenRecordingTest, TheRecordSectionsScreenButtonRecordsAFileThatIsFiledAndOpened)
{
    BrowserRecorder player({s("video/mp4"), s("image/gif")});
    launchSignedIn();
    pressScreenInTheRecordSection();
    ASSERT_TRUE(waitForState(RecordingState::countdown, 5000));
    ASSERT_TRUE(waitForState(RecordingState::recording));
    RecordingControlsWindow *bar = controlBar();
    ASSERT_NE(bar, nullptr);
    QTest::qWait(2000);
    QTest::mouseClick(bar->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForState(RecordingState::idle, 20000));
    EXPECT_EQ(recording().status().errorMessage, std::nullopt);

    ASSERT_TRUE(player.waitForURL().has_value()) << "the finished recording was not opened";
    const QString path = player.files().last();
    EXPECT_EQ(QFileInfo(path).absolutePath(), recordingsFolder());
    EXPECT_EQ(filed(), QStringList{QFileInfo(path).fileName()});
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(s("Recording-")));

    const QJsonArray streams = probeMedia(path, s("stream=codec_name"))[u"streams"].toArray();
    QStringList codecs;
    for (const QJsonValue &stream : streams)
        codecs << stream[u"codec_name"].toString();
    EXPECT_EQ(codecs, (QStringList{s("h264"), s("aac"), s("aac")}));
    EXPECT_NEAR(mediaDuration(path), 2.0, 0.8);
    EXPECT_EQ(shownWidget<RecordingControlsWindow>(), nullptr) << "the bar outlived the recording";
}

TEST_F(ScreenRecordingTest, CancelThrowsTheRecordingAway)
{
    BrowserRecorder player({s("video/mp4"), s("image/gif")});
    launchSignedIn();
    pressScreenInTheRecordSection();
    ASSERT_TRUE(waitForState(RecordingState::recording));
    RecordingControlsWindow *bar = controlBar();
    ASSERT_NE(bar, nullptr);
    QTest::qWait(1000);
    QTest::mouseClick(bar->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForState(RecordingState::idle, 20000));
    QTest::qWait(500);
    EXPECT_TRUE(filed().isEmpty());
    EXPECT_TRUE(player.urls().isEmpty());
    EXPECT_EQ(recording().lastOutputPath(), std::nullopt);
}

TEST_F(ScreenRecordingTest, AGifRecordingLoops)
{
    BrowserRecorder player({s("video/mp4"), s("image/gif")});
    launchSignedIn(s("gif"));
    pressScreenInTheRecordSection();
    ASSERT_TRUE(waitForState(RecordingState::recording));
    RecordingControlsWindow *bar = controlBar();
    ASSERT_NE(bar, nullptr);
    QTest::qWait(1500);
    QTest::mouseClick(bar->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(player.waitForURL(1, 30000).has_value());
    const PillowGif gif = readGifWithPillow(player.files().last());
    ASSERT_TRUE(gif.readable);
    EXPECT_EQ(gif.loop, 0);
    EXPECT_GE(gif.durationsMs.size(), 5u);
}

TEST_F(ScreenRecordingTest, TheTrayMenuTheToolbarAndTheStopShortcutStartAndStop)
{
    BrowserRecorder player({s("video/mp4"), s("image/gif")});
    launchSignedIn();
    CaptureServices &capture = *delegate->captureServices();
    MenuActions &menus = capture.menuActions();
    ASSERT_TRUE(menus.canRecord());

    // The tray's "record screen" item.
    menus.services().startFullDisplayRecording();
    ASSERT_TRUE(waitForState(RecordingState::recording));

    // The toolbar, opened by its shortcut, shows Stop while recording and stops.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return capture.hotkeys().isGrabbed(HotkeyAction::AllInOne); }, 3000));
    ASSERT_TRUE(xdotool({s("key"), s("ctrl+shift+0")}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return capture.quickToolbar() && capture.quickToolbar()->isVisible(); }, 3000));
    QuickToolbarButton *stop = capture.quickToolbar()->tool(s("Stop Recording"));
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(stop->isEnabled());
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(waitForState(RecordingState::idle, 20000));
    ASSERT_TRUE(player.waitForURL(1).has_value());

    // A region through the tray: Esc in the selector starts nothing.
    menus.services().startRegionRecording();
    RegionSelectorWindow *selector = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (selector = shownWidget<RegionSelectorWindow>()) != nullptr; }, 5000));
    QTest::keyClick(selector, Qt::Key_Escape);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shownWidget<RegionSelectorWindow>() == nullptr; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(recording().status().state, RecordingState::idle);
    EXPECT_EQ(recording().status().errorMessage, std::nullopt);

    // The stop shortcut stops a recording, also once signed out.
    menus.services().startFullDisplayRecording();
    ASSERT_TRUE(waitForState(RecordingState::recording));
    // A recording stopped before its first frame keeps nothing; on a busy machine that
    // frame may take a moment.
    QTest::qWait(1000);
    delegate->authGate()->store().logout();
    delegate->authGate()->refresh();
    ASSERT_FALSE(delegate->authGate()->isLoggedIn());
    center.post(HotkeyNotifications::stopRecordingRequested);
    ASSERT_TRUE(waitForState(RecordingState::idle, 20000));
    ASSERT_TRUE(player.waitForURL(2).has_value());
}
