#pragma once

#include "capture/CaptureHelpers.h"
#include "capture/CaptureSurfaces.h"
#include "capture/HotkeyBindings.h"
#include "capture/PNGBandEncoder.h"
#include "foundation/SerialExecutor.h"
#include "history/CaptureResult.h"
#include "platform/ScreenCapture.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

class AIDescriptionService;
class CaptureEngine;
class CaptureHistory;
class Clock;
class HotkeyBindingTable;
class NotificationCenter;
class PermissionChecker;
class PermissionProbe;
class SettingsStore;
class TextRecognizer;
class TrackingOverlay;

// The kind of capture the SOP composer is asked to perform.
enum class ComposerCaptureKind { FullScreen, Region, Window };

// The one controller through which every screenshot passes: it holds the capture
// state the menus show, runs every interactive capture through one pipeline
// (permission, countdown, capture, text and caption, history, clipboard, flash,
// post-capture panel), binds the global hotkeys behind the sign-in gate, routes them
// to the SOP composer while it is shown, and serialises the editors' history writes.
//
// One per process, created by the application shell; GUI thread only.
class CaptureCoordinator : public QObject
{
    Q_OBJECT
public:
    // The key of the ComposerCaptureKind (as an int) in the composer capture request
    // (HotkeyNotifications::composerCaptureRequested).
    static inline const QString composerCaptureKindKey = QStringLiteral("kind");

    static inline const QString permissionRequiredMessage =
        QStringLiteral("Screen recording permission required. Grant access in System Settings.");
    static inline const QString permissionRefusedMessage =
        QStringLiteral("Screen recording permission required.");

    struct Services
    {
        SettingsStore &settings;
        CaptureEngine &engine;
        CaptureHistory &history;
        Clock &clock;
        PermissionProbe &permissions;
        NotificationCenter &notifications;
        AIDescriptionService *captions = nullptr;
        // Reads the text of captures when the setting asks for it; without one no text
        // is read.
        TextRecognizer *ocr = nullptr;
        // The global hotkey manager's table; none until it is given.
        HotkeyBindingTable *hotkeys = nullptr;
    };

    struct CapturedRegion
    {
        QRectF rect; // local to the display
        ScreenDisplay display;
    };

    using CaptureOperation = std::function<QCoro::Task<CaptureResult>()>;

    explicit CaptureCoordinator(Services services, QObject *parent = nullptr);
    ~CaptureCoordinator() override;

    // Windows and entry points provided by other parts; see CaptureSurfaces.
    void setSurfaces(CaptureSurfaces surfaces) { m_surfaces = std::move(surfaces); }
    // Whether the toggles have a window to show; a toolbar offers them only then.
    bool offersMouseHighlight() const { return bool(m_surfaces.makeMouseHighlight); }
    bool offersKeystrokeDisplay() const { return bool(m_surfaces.makeKeystrokeDisplay); }
    void setInteractiveCaptures(InteractiveCaptures captures)
    {
        m_interactive = std::move(captures);
    }
    // The window picker the capture-window hotkey opens; without one the hotkey only
    // refreshes the window list.
    void setWindowPicker(std::function<void()> picker) { m_windowPicker = std::move(picker); }
    // The sign-in gate for capture hotkeys: true lets the action run; false means the
    // gate has asked for sign-in. Without one, hotkeys act as signed in.
    void setSignedInGate(std::function<bool()> gate) { m_signedInGate = std::move(gate); }
    // The modal alert for a refused screen-recording permission; returns whether the
    // user chose to open the settings. Replaced by tests.
    void setPermissionAlert(std::function<bool()> alert) { m_permissionAlert = std::move(alert); }

    CaptureHistory &history() const { return m_services.history; }
    CaptureEngine &engine() const { return m_services.engine; }

    bool isCapturing() const { return m_isCapturing; }
    // While the screen's pixels are read: views of this application that show the
    // capture's progress look idle then, so the image holds none of it.
    bool isReadingPixels() const { return m_readingPixels; }
    // Closes what gives way to a capture: this application's open menus and its
    // transient panels (the post-capture panel); document windows stay.
    void hideTransientUI();
    // A capture found screen access missing: says so, asks the desktop for it and
    // shows the permission window, where the user sees what is missing and why.
    void reportScreenRecordingMissing();
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message);
    std::optional<int> countdownRemaining() const { return m_countdownRemaining; }
    std::optional<CaptureResult> lastCapture() const { return m_lastCapture; }
    void setLastCapture(std::optional<CaptureResult> capture);
    std::optional<CapturedRegion> lastCapturedRegion() const { return m_lastCapturedRegion; }
    void setLastCapturedRegion(std::optional<CapturedRegion> region);
    QList<ScreenWindow> availableWindows() const { return m_availableWindows; }
    QList<ScreenDisplay> availableDisplays() const { return m_availableDisplays; }
    void setAvailableDisplays(QList<ScreenDisplay> displays);
    bool mouseHighlightEnabled() const { return m_mouseHighlightEnabled; }
    bool keystrokeDisplayEnabled() const { return m_keystrokeDisplayEnabled; }
    bool composerCaptureActive() const { return m_composerCaptureActive; }
    void setComposerCaptureActive(bool active);
    std::optional<QUuid> inlineEditorEntryID() const { return m_inlineEditorEntryID; }
    void setInlineEditorEntryID(std::optional<QUuid> id);

    // Entry points that run the pipeline. Each returns when the capture has ended.
    // The display under the pointer (else the first display); a delay replaces the
    // countdown setting.
    QCoro::Task<> captureFullScreen(std::optional<double> delayOverride = std::nullopt);
    QCoro::Task<> captureDisplay(const ScreenDisplay &display);
    QCoro::Task<> captureWindow(const ScreenWindow &window);
    QCoro::Task<> captureApplication(const ScreenApplication &application);
    // A region the user has chosen, local to its display: remembered for the
    // previous-area capture before it is captured.
    QCoro::Task<> captureRegion(const QRectF &localRect, const ScreenDisplay &display);
    // The remembered region again; the full screen when none is remembered.
    QCoro::Task<> capturePreviousRegion();

    // Replaces the clipboard with the image as PNG.
    void copyToClipboard(const QImage &image);
    // Puts an image already being encoded on the clipboard, without waiting for it.
    void copyToClipboard(const std::shared_ptr<const SharedPNG> &png);
    // How captures are encoded as PNG; the band encoder unless a test replaces it.
    void setPNGEncoder(SharedPNG::Encoder encoder) { m_pngEncoder = std::move(encoder); }
    // The shutter sound, where the desktop has a player for it.
    void playCaptureSound();

    // Reloads availableWindows; a failure keeps the old list and is logged.
    QCoro::Task<> refreshWindowList();
    void toggleMouseHighlight();
    void toggleKeystrokeDisplay();

    // Rebuilds the hotkey table from the stored shortcuts.
    void registerHotkeys();

    // Runs `operation` after every operation queued before it has finished.
    QCoro::Task<> enqueueSave(std::function<QCoro::Task<>()> operation);
    void flushPendingEdits();
    // Returns once every queued save has finished.
    QCoro::Task<> waitForPendingSaves();

    // The applications that own user windows, for the application picker; empty when
    // the windows cannot be listed.
    static QCoro::Task<QList<PickerApp>> listApplications(CaptureEngine &engine);

    // The number of whole countdown seconds for a delay: rounded half away from zero,
    // none below 1.
    static int countdownSeconds(double delay);
    // Whether a capture failure means the screen may not be read.
    static bool isPermissionRefusal(const std::exception_ptr &error);
    // Shows the brief white flash over the screen of the active window (else the
    // primary screen); returns at once.
    static void flashScreen();

Q_SIGNALS:
    void isCapturingChanged(bool capturing);
    void isReadingPixelsChanged(bool reading);
    void errorMessageChanged();
    void countdownRemainingChanged();
    void lastCaptureChanged();
    void lastCapturedRegionChanged();
    void availableWindowsChanged();
    void availableDisplaysChanged();
    void mouseHighlightEnabledChanged(bool enabled);
    void keystrokeDisplayEnabledChanged(bool enabled);
    void composerCaptureActiveChanged(bool active);
    void inlineEditorEntryIDChanged();

private:
    QCoro::Task<> performCapture(std::optional<double> delayOverride, CaptureOperation operation);
    QCoro::Task<> runCountdown(int seconds);
    QCoro::Task<> pause(std::chrono::milliseconds duration);
    void setCapturing(bool capturing);
    void setCountdownRemaining(std::optional<int> count);
    bool showScreenRecordingAlert();
    void registerGated(const HotkeyCombo &combo, std::function<void()> action);
    void toggle(bool &enabled, std::unique_ptr<TrackingOverlay> &overlay,
                const std::function<std::unique_ptr<TrackingOverlay>()> &factory,
                void (CaptureCoordinator::*changed)(bool));
    // Starts a capture task for a hotkey, holding the coordinator weakly.
    void startTask(std::function<QCoro::Task<>(CaptureCoordinator &)> work);

    Services m_services;
    std::unique_ptr<PermissionChecker> m_permissionChecker;
    CaptureSurfaces m_surfaces;
    InteractiveCaptures m_interactive;
    std::function<void()> m_windowPicker;
    std::function<bool()> m_signedInGate;
    std::function<bool()> m_permissionAlert;
    SharedPNG::Encoder m_pngEncoder = [](const QImage &image) {
        return PNGBandEncoder::encode(image);
    };

    bool m_isCapturing = false;
    bool m_readingPixels = false;
    std::optional<QString> m_errorMessage;
    std::optional<int> m_countdownRemaining;
    std::optional<CaptureResult> m_lastCapture;
    std::optional<CapturedRegion> m_lastCapturedRegion;
    QList<ScreenWindow> m_availableWindows;
    QList<ScreenDisplay> m_availableDisplays;
    bool m_mouseHighlightEnabled = false;
    bool m_keystrokeDisplayEnabled = false;
    std::unique_ptr<TrackingOverlay> m_mouseHighlight;
    std::unique_ptr<TrackingOverlay> m_keystrokeDisplay;
    bool m_composerCaptureActive = false;
    std::optional<QUuid> m_inlineEditorEntryID;
    SerialExecutor m_saveChain;
};
