#include "foundation/RunDetached.h"
#include "platform/MediaDeviceCatalog.h"
#include "settings/SettingsStore.h"
#include "settingswindow/SettingBindings.h"
#include "settingswindow/SettingsForms.h"
#include "settingswindow/SettingsPanel.h"
#include "shell/PermissionChecker.h"
#include "ui/LinuxWording.h"
#include "ui/OVCheckbox.h"
#include "ui/SetRow.h"
#include "ui/SetSection.h"
#include "ui/SetSelect.h"

#include <optional>

#include <QLoggingCategory>
#include <QVBoxLayout>

namespace {

Q_LOGGING_CATEGORY(lcRecordingTab, "com.orvelo.capture.Settings.Recording")

// What a pick that is no number stores instead.
constexpr int fallbackFrameRate = 30;
constexpr int fallbackCountdown = 3;
// In characters: enough for the default rows, short enough for the narrowest window.
constexpr int minimumDeviceNameLength = 16;

QString liveToggleHint()
{
    return QStringLiteral(
        "Default when a recording starts — toggle live from the recorder toolbar.");
}

// A select over a text setting: a pick stores its value as it is.
SetSelect *textSelect(QList<SetSelectOption> options, SettingsStore *settings,
                      QString (SettingsStore::*get)() const,
                      void (SettingsStore::*set)(const QString &), QWidget *parent)
{
    return new SetSelect(
        std::move(options), [settings, get] { return (settings->*get)(); },
        [settings, set](const QString &value) { (settings->*set)(value); }, parent);
}

OVCheckbox *flagCheckbox(const QString &label, SettingsStore *settings,
                         bool (SettingsStore::*get)() const, void (SettingsStore::*set)(bool),
                         QWidget *parent)
{
    return boundCheckbox(
        label, [settings, get] { return (settings->*get)(); },
        [settings, set](bool on) { (settings->*set)(on); }, parent);
}

// A select over a device setting: the default row, the connected devices, and the saved
// device when it is not connected, read now so the list is as current as the form.
// `noneLabel`: what the default row says when the catalogue finds no device at all, where
// a default would promise one that is not there.
SetSelect *deviceSelect(const std::function<QList<MediaDevice>()> &devices,
                        const QString &defaultLabel, SettingsStore *settings,
                        QString (SettingsStore::*get)() const,
                        void (SettingsStore::*set)(const QString &), QWidget *parent,
                        const std::optional<QString> &noneLabel = std::nullopt)
{
    QList<SetSelectOption> options;
    const QList<MediaDevice> found = devices ? devices() : QList<MediaDevice>();
    const QList<DevicePickerRow> rows = MediaDeviceCatalog::options(
        found, (settings->*get)(), found.isEmpty() && noneLabel ? *noneLabel : defaultLabel);
    for (const DevicePickerRow &row : rows)
        options.append({row.value, row.label});
    SetSelect *select = textSelect(std::move(options), settings, get, set, parent);
    // Device names come from the devices, of any length: one must not widen the form
    // past the window's narrowest width. A long name is cut with an ellipsis instead.
    select->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    select->setMinimumContentsLength(minimumDeviceNameLength);
    return select;
}

QCoro::Task<> awaitAccess(QCoro::Task<bool> request)
{
    // The answer changes nothing here: the setting stays as the user chose, and the
    // checker has already sent the user to the desktop's settings when access is missing.
    co_await std::move(request);
}

using AccessRequest = QCoro::Task<bool> (PermissionChecker::*)();

// A checkbox for a device the recording starts with: turning it on also asks for access
// to that device; turning it off asks nothing.
OVCheckbox *deviceCheckbox(const QString &label, SettingsPanel &panel,
                           bool (SettingsStore::*get)() const, void (SettingsStore::*set)(bool),
                           AccessRequest request, const char *what, QWidget *parent)
{
    SettingsStore *settings = panel.services().settings;
    PermissionChecker *checker = panel.services().permissions;
    return boundCheckbox(
        label, [settings, get] { return (settings->*get)(); },
        [settings, set, checker, request, what](bool on) {
            (settings->*set)(on);
            if (on && checker)
                runDetached(awaitAccess((checker->*request)()), lcRecordingTab(), what);
        },
        parent);
}

} // namespace

QWidget *makeRecordingForm(SettingsPanel &panel, QWidget *parent)
{
    SettingsStore *settings = panel.services().settings;
    auto *form = new QWidget(parent);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    SetSection *format =
        addSection(layout, QStringLiteral("recordingFormatSection"), QStringLiteral("Format"));
    addRow(format, QStringLiteral("recordingFormat"), QStringLiteral("Default format:"),
           std::nullopt,
           textSelect({{QStringLiteral("mp4"), QStringLiteral("MP4 (H.264)")},
                       {QStringLiteral("gif"), QStringLiteral("Animated GIF")}},
                      settings, &SettingsStore::recordingDefaultFormat,
                      &SettingsStore::setRecordingDefaultFormat, format->card()));
    addRow(format, QStringLiteral("recordingFrameRate"), QStringLiteral("Frame rate:"),
           std::nullopt,
           integerSelect(
               {{QStringLiteral("24"), QStringLiteral("24 fps")},
                {QStringLiteral("30"), QStringLiteral("30 fps")},
                {QStringLiteral("60"), QStringLiteral("60 fps")}},
               [settings] { return settings->recordingFPS(); },
               [settings](int fps) { settings->setRecordingFPS(fps); }, fallbackFrameRate,
               format->card()));
    addRow(format, QStringLiteral("recordingMaxResolution"), QStringLiteral("Max resolution:"),
           QStringLiteral("Lower resolution reduces file size and upload time."),
           textSelect({{QStringLiteral("480"), QStringLiteral("480p")},
                       {QStringLiteral("720"), QStringLiteral("720p")},
                       {QStringLiteral("1080"), QStringLiteral("1080p")},
                       {QStringLiteral("original"), QStringLiteral("Original")}},
                      settings, &SettingsStore::recordingMaxResolution,
                      &SettingsStore::setRecordingMaxResolution, format->card()));
    addRow(format, QStringLiteral("recordingRetina"), linuxWording(QStringLiteral("Retina:")),
           std::nullopt,
           flagCheckbox(linuxWording(QStringLiteral("Scale Retina videos to 1×")), settings,
                        &SettingsStore::recordingRetina1x, &SettingsStore::setRecordingRetina1x,
                        format->card()));

    SetSection *audio =
        addSection(layout, QStringLiteral("recordingAudioSection"), QStringLiteral("Audio"));
    addRow(audio, QStringLiteral("recordingMicrophone"), QStringLiteral("Microphone:"),
           liveToggleHint(),
           deviceCheckbox(
               QStringLiteral("Record microphone by default"), panel,
               &SettingsStore::recordingMicEnabled, &SettingsStore::setRecordingMicEnabled,
               &PermissionChecker::requestMicrophone, "Microphone access request", audio->card()));
    addRow(audio, QStringLiteral("recordingInputDevice"), QStringLiteral("Input device:"),
           QStringLiteral("Which microphone to record. Switch it live from the recorder toolbar."),
           deviceSelect(panel.services().microphones, QStringLiteral("System default"), settings,
                        &SettingsStore::recordingMicDeviceID,
                        &SettingsStore::setRecordingMicDeviceID, audio->card()));
    addRow(audio, QStringLiteral("recordingSystemAudio"), QStringLiteral("System audio:"),
           std::nullopt,
           flagCheckbox(QStringLiteral("Include system audio"), settings,
                        &SettingsStore::recordingSystemAudioEnabled,
                        &SettingsStore::setRecordingSystemAudioEnabled, audio->card()));

    SetSection *camera =
        addSection(layout, QStringLiteral("recordingCameraSection"), QStringLiteral("Camera"));
    addRow(camera, QStringLiteral("recordingCameraBubble"), QStringLiteral("Camera bubble:"),
           liveToggleHint(),
           deviceCheckbox(QStringLiteral("Show camera bubble by default"), panel,
                          &SettingsStore::recordingShowCameraBubble,
                          &SettingsStore::setRecordingShowCameraBubble,
                          &PermissionChecker::requestCamera, "Camera access request",
                          camera->card()));
    addRow(
        camera, QStringLiteral("recordingCamera"), QStringLiteral("Camera:"),
        QStringLiteral("Which camera feeds the bubble. Switch it live from the recorder toolbar."),
        deviceSelect(panel.services().cameras, QStringLiteral("Default (built-in camera)"),
                     settings, &SettingsStore::recordingCameraDeviceID,
                     &SettingsStore::setRecordingCameraDeviceID, camera->card(),
                     QStringLiteral("No camera found")));

    SetSection *capture =
        addSection(layout, QStringLiteral("recordingCaptureSection"), QStringLiteral("Capture"));
    addRow(capture, QStringLiteral("recordingHighlightClicks"), QStringLiteral("Cursor:"),
           std::nullopt,
           flagCheckbox(QStringLiteral("Highlight clicks"), settings,
                        &SettingsStore::recordingHighlightClicks,
                        &SettingsStore::setRecordingHighlightClicks, capture->card()));
    addRow(capture, QStringLiteral("recordingShowKeystrokes"), QStringLiteral("Keyboard:"),
           std::nullopt,
           flagCheckbox(QStringLiteral("Show keystrokes"), settings,
                        &SettingsStore::recordingShowKeystrokes,
                        &SettingsStore::setRecordingShowKeystrokes, capture->card()));
    addRow(capture, QStringLiteral("recordingCountdown"), QStringLiteral("Countdown:"),
           std::nullopt,
           integerSelect(
               {{QStringLiteral("0"), QStringLiteral("None")},
                {QStringLiteral("3"), QStringLiteral("3 seconds")},
                {QStringLiteral("5"), QStringLiteral("5 seconds")}},
               [settings] { return settings->recordingCountdownDuration(); },
               [settings](int seconds) { settings->setRecordingCountdownDuration(seconds); },
               fallbackCountdown, capture->card()));
    return form;
}
