#include "settings/SettingsStore.h"
#include "settingswindow/SettingsFixture.h"
#include "support/Utf8.h"
#include "ui/CapText.h"
#include "ui/OVCheckbox.h"
#include "ui/SetRow.h"
#include "ui/SetSection.h"
#include "ui/SetSelect.h"
#include "ui/TokenLabel.h"

#include <functional>

#include <QScrollArea>

namespace {

using Permission = PermissionProbe::Permission;

QStringList itemTexts(const QComboBox *select)
{
    QStringList texts;
    for (int i = 0; i < select->count(); ++i)
        texts.append(select->itemText(i));
    return texts;
}

class RecordingTabTest : public SettingsFixture
{
protected:
    SettingsPanel *showRecording() { return showPanel(SettingsTab::recording); }

    SetSelect *select(SettingsPanel *panel, const char *name)
    {
        return formChild<SetSelect>(panel, s(name));
    }

    OVCheckbox *checkbox(SettingsPanel *panel, const char *name)
    {
        return formChild<OVCheckbox>(panel, s(name));
    }

    void click(OVCheckbox *box)
    {
        ASSERT_TRUE(box);
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        settle();
    }
};

} // namespace

TEST_F(RecordingTabTest, FreshStoreShowsTheDefaultsInTheirSectionsAndRows)
{
    SettingsPanel *panel = showRecording();

    struct Row
    {
        const char *control;
        const char *section;
        const char *label;
        // The select's shown item, or the checkbox's state.
        const char *shown;
    };
    const Row rows[] = {
        {"recordingFormat", "Format", "Default format:", "MP4 (H.264)"},
        {"recordingFrameRate", "Format", "Frame rate:", "30 fps"},
        {"recordingMaxResolution", "Format", "Max resolution:", "Original"},
        {"recordingRetina", "Format", "HiDPI:", "off"},
        {"recordingMicrophone", "Audio", "Microphone:", "off"},
        {"recordingInputDevice", "Audio", "Input device:", "System default"},
        {"recordingSystemAudio", "Audio", "System audio:", "off"},
        {"recordingCameraBubble", "Camera", "Camera bubble:", "off"},
        {"recordingCamera", "Camera", "Camera:", "No camera found"},
        {"recordingHighlightClicks", "Capture", "Cursor:", "off"},
        {"recordingShowKeystrokes", "Capture", "Keyboard:", "off"},
        {"recordingCountdown", "Capture", "Countdown:", "3 seconds"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.control);
        auto *control = formChild<QWidget>(panel, s(row.control));
        ASSERT_TRUE(control);
        auto *setRow = qobject_cast<SetRow *>(control->parentWidget());
        ASSERT_TRUE(setRow);
        EXPECT_EQ(setRow->label()->text(), s(row.label));
        auto *section = qobject_cast<SetSection *>(setRow->parentWidget()->parentWidget());
        ASSERT_TRUE(section && section->caption());
        EXPECT_EQ(section->caption()->text().toLower(), s(row.section).toLower());
        if (auto *box = qobject_cast<OVCheckbox *>(control))
            EXPECT_EQ(box->isChecked() ? s("on") : s("off"), s(row.shown));
        else
            EXPECT_EQ(qobject_cast<QComboBox *>(control)->currentText(), s(row.shown));
    }
    // The session has no camera: the list says so rather than offer a default one.
    EXPECT_EQ(itemTexts(select(panel, "recordingCamera")), QStringList{s("No camera found")});
    // What the catalogue finds is listed under the default.
    cameras = {{s("cam-a"), s("Desk Camera")}};
    panel->setTab(SettingsTab::screenshot);
    panel->setTab(SettingsTab::recording);
    EXPECT_EQ(itemTexts(select(panel, "recordingCamera")),
              (QStringList{s("Default (built-in camera)"), s("Desk Camera")}));
}

// The frame rate and the countdown are integers in the defaults file whatever text a
// pick carries; text that is no decimal integer stores the setting's fallback.
TEST_F(RecordingTabTest, IntegerSelectsStoreIntegersWithTheirFallbacks)
{
    struct Case
    {
        const char *name;
        const char *control;
        const char *key;
        const char *picked;
        int stored;
        const char *shown;
    };
    const Case cases[] = {
        {"frame rate with a plus sign", "recordingFrameRate", "recording_fps", "+24", 24, "24 fps"},
        {"frame rate not a number", "recordingFrameRate", "recording_fps", "x", 30, "30 fps"},
        {"frame rate empty", "recordingFrameRate", "recording_fps", "", 30, "30 fps"},
        {"frame rate option", "recordingFrameRate", "recording_fps", "60", 60, "60 fps"},
        {"countdown None", "recordingCountdown", "recording_countdown_duration", "0", 0, "None"},
        {"countdown not a number", "recordingCountdown", "recording_countdown_duration", "x", 3,
         "3 seconds"},
        {"countdown option", "recordingCountdown", "recording_countdown_duration", "5", 5,
         "5 seconds"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A value of no option beforehand, so the fallback must really be written.
        settings.setRecordingFPS(12);
        settings.setRecordingCountdownDuration(9);
        SettingsPanel *panel = showRecording();
        SetSelect *chosen = select(panel, c.control);
        ASSERT_TRUE(chosen);
        int index = chosen->findData(s(c.picked));
        if (index < 0) {
            // A text no option carries goes through the same writer as a real pick.
            chosen->addItem(s("other"), s(c.picked));
            index = chosen->count() - 1;
        }
        Q_EMIT chosen->activated(index);
        settle();

        const QJsonObject stored = readByPlistlib(s(c.key));
        EXPECT_EQ(stored.value(s("type")).toString(), s("int"));
        EXPECT_EQ(stored.value(s("value")).toInteger(), c.stored);
        EXPECT_EQ(select(panel, c.control)->currentText(), s(c.shown));
    }
}

TEST_F(RecordingTabTest, NoneIsPickedFromThePopUpAndStoresZero)
{
    SettingsPanel *panel = showRecording();
    pick(select(panel, "recordingCountdown"), s("None"));
    ASSERT_FALSE(HasFatalFailure());

    const QJsonObject stored = readByPlistlib(s("recording_countdown_duration"));
    EXPECT_EQ(stored.value(s("type")).toString(), s("int"));
    EXPECT_EQ(stored.value(s("value")).toInteger(), 0);
    EXPECT_EQ(settings.recordingCountdownDuration(), 0);
    EXPECT_EQ(select(panel, "recordingCountdown")->currentText(), s("None"));
}

// Turning a device on asks for access to it (the checker sends the user to the desktop's
// settings when access is missing); turning it off asks nothing. The setting follows the
// box either way.
TEST_F(RecordingTabTest, DeviceCheckboxesAskForAccessOnlyWhenTurnedOn)
{
    struct Case
    {
        const char *control;
        Permission permission;
        std::function<bool(const SettingsStore &)> stored;
    };
    const Case cases[] = {
        {"recordingMicrophone", Permission::Microphone,
         [](const SettingsStore &store) { return store.recordingMicEnabled(); }},
        {"recordingCameraBubble", Permission::Camera,
         [](const SettingsStore &store) { return store.recordingShowCameraBubble(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        probe.opened.clear();
        SettingsPanel *panel = showRecording();

        click(checkbox(panel, c.control));
        EXPECT_TRUE(c.stored(settings)) << "the setting stays on though access was refused";
        EXPECT_TRUE(checkbox(panel, c.control)->isChecked());
        EXPECT_EQ(probe.opened, QList<Permission>{c.permission});

        click(checkbox(panel, c.control));
        EXPECT_FALSE(c.stored(settings));
        EXPECT_FALSE(checkbox(panel, c.control)->isChecked());
        EXPECT_EQ(probe.opened, QList<Permission>{c.permission}) << "turning off asks nothing";
    }

    // With access granted nothing needs to be opened.
    probe.opened.clear();
    probe.set(Permission::Microphone, true);
    SettingsPanel *panel = showRecording();
    click(checkbox(panel, "recordingMicrophone"));
    EXPECT_TRUE(settings.recordingMicEnabled());
    EXPECT_TRUE(probe.opened.isEmpty());
}

// The device lists are read whenever the form is built: a saved device that went away
// stays selected, named as not connected, until the user picks another.
TEST_F(RecordingTabTest, SavedDeviceThatIsNotConnectedStaysSelected)
{
    struct Case
    {
        const char *control;
        QList<MediaDevice> *devices;
        const char *defaultLabel;
        std::function<QString(const SettingsStore &)> stored;
        std::function<void(SettingsStore &, const QString &)> save;
    };
    const Case cases[] = {
        {"recordingInputDevice", &microphones, "System default",
         [](const SettingsStore &store) { return store.recordingMicDeviceID(); },
         [](SettingsStore &store, const QString &id) { store.setRecordingMicDeviceID(id); }},
        {"recordingCamera", &cameras, "Default (built-in camera)",
         [](const SettingsStore &store) { return store.recordingCameraDeviceID(); },
         [](SettingsStore &store, const QString &id) { store.setRecordingCameraDeviceID(id); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        *c.devices = {{s("dev-a"), s("Desk Device")}, {s("dev-b"), s("USB Device")}};
        SettingsPanel *panel = showRecording();
        pick(select(panel, c.control), s("USB Device"));
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(c.stored(settings), s("dev-b"));
        EXPECT_EQ(select(panel, c.control)->currentText(), s("USB Device"));

        // Unplugged while another tab is shown.
        panel->setTab(SettingsTab::screenshot);
        c.devices->removeLast();
        panel->setTab(SettingsTab::recording);
        SetSelect *devices = select(panel, c.control);
        ASSERT_TRUE(devices);
        EXPECT_EQ(itemTexts(devices), (QStringList{s(c.defaultLabel), s("Desk Device"),
                                                   MediaDeviceCatalog::notConnectedLabel}));
        EXPECT_EQ(devices->currentText(), s("Previously selected device (not connected)"));
        EXPECT_EQ(c.stored(settings), s("dev-b")) << "showing it changes nothing";

        pick(devices, s(c.defaultLabel));
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(c.stored(settings), QString());
        EXPECT_EQ(itemTexts(select(panel, c.control)),
                  (QStringList{s(c.defaultLabel), s("Desk Device")}));

        // Saved by an earlier session for a device this one never saw.
        c.save(settings, s("gone-id"));
        settle();
        EXPECT_EQ(select(panel, c.control)->currentText(), MediaDeviceCatalog::notConnectedLabel);
    }
}

// Each control writes its own setting, and the rebuilt form shows what was stored.
TEST_F(RecordingTabTest, ControlsWriteTheirOwnSettings)
{
    SettingsPanel *panel = showRecording();

    struct Flag
    {
        const char *control;
        std::function<bool(const SettingsStore &)> stored;
    };
    const Flag flags[] = {
        {"recordingRetina", [](const SettingsStore &store) { return store.recordingRetina1x(); }},
        {"recordingSystemAudio",
         [](const SettingsStore &store) { return store.recordingSystemAudioEnabled(); }},
        {"recordingHighlightClicks",
         [](const SettingsStore &store) { return store.recordingHighlightClicks(); }},
        {"recordingShowKeystrokes",
         [](const SettingsStore &store) { return store.recordingShowKeystrokes(); }},
    };
    for (const Flag &flag : flags) {
        SCOPED_TRACE(flag.control);
        click(checkbox(panel, flag.control));
        EXPECT_TRUE(flag.stored(settings));
        EXPECT_TRUE(checkbox(panel, flag.control)->isChecked());
    }

    struct Choice
    {
        const char *control;
        const char *label;
        const char *value;
        std::function<QString(const SettingsStore &)> stored;
    };
    const Choice choices[] = {
        {"recordingFormat", "Animated GIF", "gif",
         [](const SettingsStore &store) { return store.recordingDefaultFormat(); }},
        {"recordingMaxResolution", "720p", "720",
         [](const SettingsStore &store) { return store.recordingMaxResolution(); }},
    };
    for (const Choice &choice : choices) {
        SCOPED_TRACE(choice.control);
        pick(select(panel, choice.control), s(choice.label));
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(choice.stored(settings), s(choice.value));
        EXPECT_EQ(select(panel, choice.control)->currentText(), s(choice.label));
    }
}

// Device names come from outside: a long one is cut in its select rather than widening
// the form past the narrowest view.
TEST_F(RecordingTabTest, LongDeviceNamesKeepTheFormInsideTheNarrowestView)
{
    const QString longName = s("Very Long Studio Microphone Array ").repeated(4);
    microphones = {{s("long-mic"), longName}};
    cameras = {{s("long-cam"), longName}};
    settings.setRecordingMicDeviceID(s("long-mic"));
    settings.setRecordingCameraDeviceID(s("long-cam"));
    SettingsView *view = showView(SettingsTab::recording);
    auto *panel = view->findChild<SettingsPanel *>();
    ASSERT_TRUE(panel && panel->form());

    EXPECT_EQ(view->size(), SettingsView::minimumViewSize);
    EXPECT_LE(panel->form()->width() + 2 * SettingsPanel::formMargin,
              panel->scrollArea()->viewport()->width());
    EXPECT_EQ(select(panel, "recordingInputDevice")->currentText(), longName);
}
