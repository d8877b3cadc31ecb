// The record section over a stand-in for the coordinator: which rows show in each state,
// kind of recording and audio choice; the live row's looks; the shortcuts on the start
// buttons; that each button calls its operation; and the error line.

#include "screenrecording/RecordMenuView.h"

#include "capture/CaptureHotkeyManager.h"
#include "capture/CaptureMenuView.h"
#include "capture/HotkeyBindings.h"
#include "screenrecording/FakeRecordingControls.h"
#include "support/TestArtifacts.h"
#include "support/Utf8.h"
#include "ui/Appearance.h"
#include "ui/ElidedLabel.h"
#include "ui/FontRegistrar.h"
#include "ui/OV.h"

#include <gtest/gtest.h>
#include <optional>

#include <QDir>
#include <QHash>
#include <QLabel>
#include <QTest>

namespace {

class FakeHotkeyTable final : public HotkeyBindingTable
{
public:
    QHash<HotkeyAction, HotkeyCombo> combos;

    void migrateAddScreenshotDefaultIfNeeded() override {}
    HotkeyCombo combo(HotkeyAction action) const override
    {
        return combos.value(action, action.defaultCombo());
    }
    void removeAllBindings() override {}
    void bind(const HotkeyCombo &, std::function<void()>) override {}
};

RecordingStatus status(RecordingState state, RecordMode mode, bool microphone, bool systemAudio)
{
    RecordingStatus status;
    status.state = state;
    status.countdown = state == RecordingState::countdown ? 2 : 0;
    status.recordMode = mode;
    status.capturesMicrophone = microphone;
    status.capturesSystemAudio = systemAudio;
    return status;
}

class RecordMenuViewTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FontRegistrar::registerAll(); }

    bool shown(const QWidget *item) const { return item->isVisibleTo(&view); }

    FakeRecordingControls controls;
    FakeHotkeyTable hotkeys;
    RecordMenuView view{controls, &hotkeys};
};

} // namespace

TEST_F(RecordMenuViewTest, ShowsTheRowsOfTheStateKindAndAudio)
{
    using S = RecordingState;
    const RecordMode video = RecordMode::video;
    const RecordMode gif = RecordMode::gif;
    const QColor red = RecordMenuView::recordingRed.light();
    const QColor yellow = RecordMenuView::pausedYellow.light();
    const struct
    {
        const char *name;
        RecordingStatus status;
        bool live;
        std::optional<QColor> dot;
        bool paused;
        bool microphone;
        bool systemAudio;
    } rows[] = {
        {"idle", status(S::idle, video, true, true), false, {}, false, false, false},
        {"countdown: the start buttons stay", status(S::countdown, video, true, true), false, {}, false, false, false},
        {"stopping", status(S::stopping, video, true, true), false, {}, false, false, false},
        {"recording an MP4 with both", status(S::recording, video, true, true), true, red, false, true, true},
        {"paused MP4 with both", status(S::paused, video, true, true), true, yellow, true, true, true},
        {"MP4 with the microphone alone", status(S::recording, video, true, false), true, red, false, true, false},
        {"MP4 with system audio alone", status(S::recording, video, false, true), true, red, false, false, true},
        {"MP4 without audio", status(S::paused, video, false, false), true, yellow, true, false, false},
        {"GIF: no toggles whatever the flags", status(S::recording, gif, true, true), true, red, false, false, false},
        {"paused GIF", status(S::paused, gif, true, true), true, yellow, true, false, false},
        {"idle GIF", status(S::idle, gif, true, true), false, {}, false, false, false},
    };
    setAppearanceOverride(&view, Appearance::Light);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        controls.setStatus(row.status);
        EXPECT_EQ(shown(view.startRow()), !row.live);
        EXPECT_EQ(shown(view.liveRow()), row.live);
        EXPECT_FALSE(shown(view.errorRow()));
        if (!row.live)
            continue;
        EXPECT_EQ(view.dotColor(), *row.dot);
        EXPECT_EQ(shown(view.pausedLabel()), row.paused);
        EXPECT_EQ(view.pausedLabel()->text(), s("PAUSED"));
        EXPECT_EQ(shown(view.microphoneToggle()), row.microphone);
        EXPECT_EQ(shown(view.systemAudioToggle()), row.systemAudio);
        EXPECT_TRUE(shown(view.pauseButton()));
        EXPECT_TRUE(shown(view.stopButton()));
        EXPECT_EQ(view.pauseButton()->icon(), row.paused ? RX(RX::play) : RX(RX::pauseFill));
        EXPECT_EQ(view.pauseButton()->toolTip(), row.paused ? s("Resume Recording") : s("Pause Recording"));
        EXPECT_EQ(view.stopButton()->toolTip(), s("Stop Recording"));
    }
}

TEST_F(RecordMenuViewTest, MuteTogglesShowWhetherTheyAreMuted)
{
    setAppearanceOverride(&view, Appearance::Light);
    const QColor red = RecordMenuView::recordingRed.light();
    const QColor ink = OV::ink.light();
    const struct
    {
        const char *name;
        bool RecordingStatus::*flag;
        RecordGlyphButton *(RecordMenuView::*toggle)() const;
        RX muted, open;
        const char *mutedHelp, *openHelp;
    } toggles[] = {
        {"microphone", &RecordingStatus::isMicMuted, &RecordMenuView::microphoneToggle, RX::micOff, RX::mic,
         "Unmute Microphone", "Mute Microphone"},
        {"system audio", &RecordingStatus::isSystemAudioMuted, &RecordMenuView::systemAudioToggle, RX::volumeMute,
         RX::volumeUp, "Unmute System Audio", "Mute System Audio"},
    };
    RecordingStatus current = status(RecordingState::recording, RecordMode::video, true, true);
    for (const auto &toggle : toggles) {
        SCOPED_TRACE(toggle.name);
        RecordGlyphButton *button = (view.*toggle.toggle)();
        for (bool muted : {true, false}) {
            current.*toggle.flag = muted;
            controls.setStatus(current);
            EXPECT_EQ(button->icon(), muted ? toggle.muted : toggle.open);
            EXPECT_EQ(button->currentColor(), muted ? red : ink);
            EXPECT_EQ(button->toolTip(), s(muted ? toggle.mutedHelp : toggle.openHelp));
        }
    }
}

TEST_F(RecordMenuViewTest, ElapsedTimeCountsWholeMinutes)
{
    RecordingStatus current = status(RecordingState::recording, RecordMode::video, false, false);
    for (const auto &[seconds, text] :
         {std::pair{0, "0:00"}, {59, "0:59"}, {60, "1:00"}, {3600, "60:00"}, {4503, "75:03"}}) {
        current.elapsedSeconds = seconds;
        controls.setStatus(current);
        EXPECT_EQ(view.elapsedLabel()->text(), s(text)) << seconds;
    }
}

TEST_F(RecordMenuViewTest, StartButtonsShowTheirShortcutsAndWindowNone)
{
    const QList<CaptureMenuButton *> &buttons = view.startButtons();
    ASSERT_EQ(buttons.size(), 4);
    QStringList titles;
    for (CaptureMenuButton *button : buttons)
        titles.append(button->text());
    EXPECT_EQ(titles, (QStringList{s("Screen"), s("Region"), s("Window"), s("App")}));
    EXPECT_EQ(buttons[0]->kind(), OVButtonKind::primary);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(buttons[i]->kind(), OVButtonKind::normal);

    // The built-in bindings: screen and region have one, applications none.
    EXPECT_EQ(buttons[0]->shortcutHint(), s("Ctrl+Shift+9"));
    EXPECT_EQ(buttons[1]->shortcutHint(), s("Ctrl+Shift+5"));
    EXPECT_EQ(buttons[2]->shortcutHint(), QString());
    EXPECT_EQ(buttons[3]->shortcutHint(), s("—"));

    // A changed binding shows at the next redraw; an unbound one shows a dash.
    hotkeys.combos[HotkeyAction::RecordScreen] = HotkeyCombo::unbound();
    hotkeys.combos[HotkeyAction::RecordApplication] = HotkeyAction(HotkeyAction::RecordScreen).defaultCombo();
    view.refresh();
    EXPECT_EQ(buttons[0]->shortcutHint(), s("—"));
    EXPECT_EQ(buttons[2]->shortcutHint(), QString());
    EXPECT_EQ(buttons[3]->shortcutHint(), s("Ctrl+Shift+9"));

    // Without a bindings table there is nothing to show.
    RecordMenuView bare(controls, nullptr);
    for (CaptureMenuButton *button : bare.startButtons())
        EXPECT_EQ(button->shortcutHint(), QString()) << button->text().toStdString();
}

TEST_F(RecordMenuViewTest, EachButtonCallsItsOperation)
{
    const QList<CaptureMenuButton *> &buttons = view.startButtons();
    const char *starts[] = {"pickAndRecordScreen", "startRegionRecording", "pickAndRecordWindow",
                            "pickAndRecordApplication"};
    // Pressed during a countdown or a stop too: the coordinator decides.
    for (RecordingState state : {RecordingState::idle, RecordingState::countdown, RecordingState::stopping}) {
        controls.setStatus(status(state, RecordMode::video, true, true));
        for (int i = 0; i < 4; ++i) {
            controls.calls.clear();
            QTest::mouseClick(buttons[i], Qt::LeftButton);
            EXPECT_EQ(controls.calls, QStringList{s(starts[i])});
        }
    }

    const struct
    {
        RecordingState state;
        RecordGlyphButton *(RecordMenuView::*button)() const;
        const char *call;
    } rows[] = {
        {RecordingState::recording, &RecordMenuView::microphoneToggle, "toggleMicMute"},
        {RecordingState::recording, &RecordMenuView::systemAudioToggle, "toggleSystemAudioMute"},
        {RecordingState::recording, &RecordMenuView::pauseButton, "pauseRecording"},
        {RecordingState::paused, &RecordMenuView::pauseButton, "resumeRecording"},
        {RecordingState::recording, &RecordMenuView::stopButton, "stopRecording"},
        {RecordingState::paused, &RecordMenuView::stopButton, "stopRecording"},
    };
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.call);
        controls.setStatus(status(row.state, RecordMode::video, true, true));
        controls.calls.clear();
        QTest::mouseClick((view.*row.button)(), Qt::LeftButton);
        EXPECT_EQ(controls.calls, QStringList{s(row.call)});
    }
}

TEST_F(RecordMenuViewTest, TheErrorLineShowsInEveryStateOnOneLine)
{
    view.resize(420, view.sizeHint().height());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (RecordingState state : {RecordingState::idle, RecordingState::countdown, RecordingState::recording,
                                 RecordingState::paused, RecordingState::stopping}) {
        RecordingStatus current = status(state, RecordMode::video, true, true);
        current.errorMessage = s("No active recording.");
        controls.setStatus(current);
        EXPECT_TRUE(shown(view.errorRow())) << int(state);
        EXPECT_EQ(view.errorLabel()->text(), s("No active recording."));
    }

    RecordingStatus current = status(RecordingState::idle, RecordMode::video, true, true);
    current.errorMessage = s("Failed to finalize video file. ") + QString(160, u'x') + s(" the rest of it");
    controls.setStatus(current);
    QTest::qWait(50);
    auto *label = qobject_cast<ElidedLabel *>(view.errorLabel());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), *current.errorMessage);
    EXPECT_TRUE(label->displayedText().endsWith(u'…'))
        << label->displayedText().toStdString() << " " << label->width() << " in " << view.width();
    EXPECT_LE(label->height(), label->fontMetrics().height() + 2);

    current.errorMessage.reset();
    controls.setStatus(current);
    EXPECT_FALSE(shown(view.errorRow()));
    EXPECT_TRUE(controls.calls.isEmpty()) << "the section never clears the error itself";
}

TEST_F(RecordMenuViewTest, Pictures)
{
    ASSERT_TRUE(QDir().mkpath(artifactsFolder()));
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        setAppearanceOverride(&view, appearance);
        const QString suffix = appearance == Appearance::Light ? s("light") : s("dark");
        view.resize(520, 10);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        RecordingStatus current = status(RecordingState::idle, RecordMode::video, true, true);
        current.errorMessage = s("Could not finalize GIF file.");
        controls.setStatus(current);
        view.resize(520, view.sizeHint().height());
        QTest::qWait(50);
        EXPECT_TRUE(view.grab().save(artifactsFolder() + s("/record-section-idle-") + suffix + s(".png")));

        current = status(RecordingState::paused, RecordMode::video, true, true);
        current.elapsedSeconds = 4503;
        current.isMicMuted = true;
        controls.setStatus(current);
        view.resize(520, view.sizeHint().height());
        QTest::qWait(50);
        EXPECT_TRUE(view.grab().save(artifactsFolder() + s("/record-section-paused-") + suffix + s(".png")));

        current.state = RecordingState::recording;
        current.isMicMuted = false;
        controls.setStatus(current);
        QTest::qWait(50);
        EXPECT_TRUE(view.grab().save(artifactsFolder() + s("/record-section-recording-") + suffix + s(".png")));
        view.hide();
    }
}
