// Screen recording in the running application when the user quits mid-recording, and
// when the Recording settings change while the application runs: the next recording
// goes by them at once.

#include "app/MenuActions.h"
#include "app/RecordingAppFixture.h"
#include "capture/CaptureHotkeyManager.h"
#include "capture/HotkeyAction.h"
#include "recording/RecordingBarKit.h"
#include "screenrecording/RecordingControlsWindow.h"
#include "screenrecording/RecordingCoordinator.h"
#include "settings/SettingsStore.h"
#include "settingswindow/SettingsPanel.h"
#include "settingswindow/SettingsView.h"
#include "settingswindow/SettingsWindowController.h"
#include "support/BrowserRecorder.h"
#include "support/PickWithKeys.h"
#include "support/RecordedMedia.h"
#include "support/ServedTools.h"
#include "support/ShownWidget.h"
#include "support/Utf8.h"
#include "ui/EditingShortcutWindow.h"
#include "ui/OVCheckbox.h"
#include "ui/SetSelect.h"

#include <QAbstractItemView>
#include <QDir>
#include <QJsonArray>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>

namespace {

QSet<QString> recordingFolders()
{
    const QStringList names =
        QDir(QDir::tempPath())
            .entryList({s("orvelo-recording-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    return QSet<QString>(names.begin(), names.end());
}

QStringList codecsOf(const QString &path)
{
    QStringList codecs;
    for (const QJsonValue &stream : probeMedia(path, s("stream=codec_name"))[u"streams"].toArray())
        codecs << stream[u"codec_name"].toString();
    return codecs;
}

class RecordingSessionTest : public RecordingAppFixture
{
protected:
    // The Recording tab of the application's Settings window.
    SettingsPanel *recordingTab()
    {
        SettingsWindowController *settings = delegate->settingsWindowController();
        EXPECT_TRUE(settings);
        if (!settings)
            return nullptr;
        settings->open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return settings->view() != nullptr; }, 5000));
        if (!settings->view())
            return nullptr;
        settings->view()->setSelectedTab(SettingsTab::recording);
        QTest::qWait(50);
        return settings->view()->panel();
    }

    template <typename T> T *control(const char *name)
    {
        SettingsPanel *panel = recordingTab();
        return panel && panel->form() ? panel->form()->findChild<T *>(s(name)) : nullptr;
    }

    // Picks `label` the way a user does: opens the pop-up and takes the item with Return.
    void pick(const char *name, const char *label)
    {
        SetSelect *select = control<SetSelect>(name);
        ASSERT_TRUE(select) << name;
        pickWithKeys(select, s(label));
        QTest::qWait(50);
    }

    void click(const char *name)
    {
        OVCheckbox *box = control<OVCheckbox>(name);
        ASSERT_TRUE(box) << name;
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        QTest::qWait(50);
    }

    // Ctrl+Shift+9, the "Record Screen" shortcut, then the control bar's Stop after
    // `seconds`; the file the player was handed.
    std::optional<QString> recordWithTheShortcut(BrowserRecorder &player, int seconds, int opened)
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return delegate->captureServices()->hotkeys().isGrabbed(HotkeyAction::RecordScreen);
            },
            3000));
        EXPECT_TRUE(xdotool({s("key"), s("ctrl+shift+9")}));
        if (!waitForState(RecordingState::recording))
            return std::nullopt;
        RecordingControlsWindow *bar = controlBar();
        if (!bar)
            return std::nullopt;
        lastBarShowedMicrophone = !bar->microphoneButton()->isHidden();
        QTest::qWait(seconds * 1000);
        QTest::mouseClick(bar->stopButton(), Qt::LeftButton);
        if (!player.waitForURL(opened, 30000))
            return std::nullopt;
        return player.files().last();
    }

    bool lastBarShowedMicrophone = false;
};

} // namespace

TEST_F(RecordingSessionTest, QuittingDuringARecordingFilesItInRecordings)
{
    struct Case
    {
        const char *name;
        // The tray's and the menus' Quit, or a signal (logout, the updater's restart).
        AppDelegate::QuitRequest request;
        bool paused;
    };
    const Case cases[] = {
        {"Quit from the tray", AppDelegate::QuitRequest::fromUser, false},
        {"SIGTERM while paused", AppDelegate::QuitRequest::withoutAsking, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BrowserRecorder player({s("video/mp4"), s("image/gif")});
        launchSignedIn();
        const QSet<QString> foldersBefore = recordingFolders();
        MenuActions &menus = delegate->captureServices()->menuActions();
        menus.services().startFullDisplayRecording();
        ASSERT_TRUE(waitForState(RecordingState::recording));
        QTest::qWait(2000);
        if (c.paused)
            recording().pauseRecording();
        QSignalSpy terminate(delegate.get(), &AppDelegate::terminate);
        if (c.request == AppDelegate::QuitRequest::fromUser)
            menus.services().quit();
        else
            delegate->requestTermination(c.request);
        ASSERT_TRUE(QTest::qWaitFor([&] { return terminate.count() == 1; }, 10000));

        const QStringList files = filed();
        ASSERT_EQ(files.size(), 1) << "nothing filed in Recordings";
        const QString path = recordingsFolder() + u'/' + files.first();
        EXPECT_TRUE(files.first().startsWith(s("Recording-"))) << files.first().toStdString();
        EXPECT_EQ(codecsOf(path), (QStringList{s("h264"), s("aac"), s("aac")}));
        EXPECT_NEAR(mediaDuration(path), 2.0, 0.8);
        EXPECT_TRUE(player.urls().isEmpty()) << "a quit opened the player";
        EXPECT_TRUE(recordingFolders().subtract(foldersBefore).isEmpty())
            << "a temporary folder was left";

        delegate.reset();
        QDir(recordingsFolder()).removeRecursively();
    }
}

TEST_F(RecordingSessionTest, ARecordingStillRunningWhenTheApplicationGoesIsFiled)
{
    // As when the quit's wait ends before the stop does: the coordinator's end files it.
    launchSignedIn();
    const QSet<QString> foldersBefore = recordingFolders();
    delegate->captureServices()->menuActions().services().startFullDisplayRecording();
    ASSERT_TRUE(waitForState(RecordingState::recording));
    QTest::qWait(1500);
    delegate.reset();

    const QStringList files = filed();
    ASSERT_EQ(files.size(), 1) << "nothing filed in Recordings";
    EXPECT_NEAR(mediaDuration(recordingsFolder() + u'/' + files.first()), 1.5, 0.8);
    EXPECT_TRUE(recordingFolders().subtract(foldersBefore).isEmpty())
        << "a temporary folder was left";
}

TEST_F(RecordingSessionTest, TheRecordingTabActsOnTheNextRecordingAtOnce)
{
    BrowserRecorder player({s("video/mp4"), s("image/gif")});
    launchSignedIn();
    ASSERT_EQ(recording().status().recordMode, RecordMode::video);

    // "Default format" to GIF: the views show it before anything is recorded.
    pick("recordingFormat", "Animated GIF");
    EXPECT_EQ(delegate->settings().recordingDefaultFormat(), s("gif"));
    EXPECT_EQ(recording().status().recordMode, RecordMode::gif);
    const std::optional<QString> gif = recordWithTheShortcut(player, 2, 1);
    ASSERT_TRUE(gif);
    EXPECT_TRUE(gif->endsWith(s(".gif"))) << gif->toStdString();
    EXPECT_TRUE(readGifWithPillow(*gif).readable);
    EXPECT_FALSE(lastBarShowedMicrophone) << "the control bar offered a microphone for a GIF";

    // Back to MP4 and without system audio: one sound track, the microphone's.
    pick("recordingFormat", "MP4 (H.264)");
    click("recordingSystemAudio");
    EXPECT_FALSE(delegate->settings().recordingSystemAudioEnabled());
    EXPECT_FALSE(recording().status().capturesSystemAudio);
    const std::optional<QString> video = recordWithTheShortcut(player, 2, 2);
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->endsWith(s(".mp4"))) << video->toStdString();
    EXPECT_EQ(codecsOf(*video), (QStringList{s("h264"), s("aac")}));
    EXPECT_TRUE(lastBarShowedMicrophone);
}
