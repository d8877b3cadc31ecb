#pragma once

#include "history/CaptureResult.h"
#include "capture/CaptureSurfaces.h"
#include "platform/ScreenCapture.h"

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QUuid>
#include <qcoro/qcorotask.h>

class CaptureCoordinator;
class Clock;
class ColorSampler;
class PermissionProbe;
class SaveToDisk;
class SettingsStore;
class CaptureEngine;
class SourcePickerOverlayController;

// The ways a user starts a screenshot that need the screen overlays: a dragged region
// (captured, copied or saved), a display, window or application chosen in the picker,
// the last capture reopened, a capture saved to a file and a colour sampled from the
// screen. The menus, the toolbar and the tray call these; install() hands the ones the
// global hotkeys need to the coordinator. Everything runs on the GUI thread; work that
// outlives a call holds this object weakly.
class CaptureEntryPoints : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        CaptureCoordinator &coordinator;
        SettingsStore &settings;
        Clock &clock;
        PermissionProbe &permissions;
    };

    // The desktop's screens as the overlays see them.
    struct ScreenLayout
    {
        QList<QRect> screens; // in the system's order
        std::optional<QPoint> pointer;
        std::optional<qsizetype> primary; // index into screens
    };

    // Where a dragged region is captured: its display and the rectangle measured from
    // that display's top-left corner.
    struct RegionTarget
    {
        ScreenDisplay display;
        QRectF localRect;
    };

    // Lets the user drag a region; nothing when cancelled.
    using RegionSelector = std::function<QCoro::Task<std::optional<QRectF>>()>;
    // Opens the annotation editor window on a capture, with the annotations of a
    // history entry when one is named.
    using EditorOpener = std::function<void(const CaptureResult &, std::optional<QUuid> entryID)>;
    // Lets the user pick a colour on the screen; nothing when cancelled.
    using ColorPicker = std::function<void(std::function<void(std::optional<QColor>)> done)>;

    static inline const QString noCaptureToRestoreMessage =
        QStringLiteral("No capture to restore yet.");

    explicit CaptureEntryPoints(Services services, QObject *parent = nullptr);
    ~CaptureEntryPoints() override;

    // Gives the coordinator the region, copy, save, restore and window-picker entries
    // its hotkeys call.
    void install();
    InteractiveCaptures interactiveCaptures();

    // Replaced by tests; the defaults use the real overlays and screens.
    void setRegionSelector(RegionSelector selector) { m_selectRegion = std::move(selector); }
    void setScreenLayoutSource(std::function<ScreenLayout()> source)
    {
        m_screenLayout = std::move(source);
    }
    void setColorPicker(ColorPicker picker) { m_pickColor = std::move(picker); }
    // Closes the application's key window before a region is dragged.
    void setKeyWindowCloser(std::function<void()> closer) { m_closeKeyWindow = std::move(closer); }
    // The annotation editor; until it is given, restoring the last capture opens nothing.
    void setAnnotationEditorOpener(EditorOpener opener) { m_openEditor = std::move(opener); }

    SourcePickerOverlayController &sourcePicker() const { return *m_sourcePicker; }
    SaveToDisk &saver() const { return *m_saver; }

    // Each returns once the capture has ended, or, for the pickers, once the picker is
    // shown; a picked source is captured afterwards (see pickedCaptureFinished).
    QCoro::Task<> captureRegionInteractive();
    QCoro::Task<> pickAndCaptureScreen();
    QCoro::Task<> pickAndCaptureWindow();
    QCoro::Task<> pickAndCaptureApplication();
    // A dragged region straight to the clipboard, or to a file, without the capture
    // pipeline: no countdown, history, flash or post-capture panel.
    QCoro::Task<> captureRegionAndCopy();
    QCoro::Task<> captureRegionAndSave();
    void restoreLastCapture();

    // The image of a dragged region, remembered for the previous-area capture; nothing
    // when access is missing, the user cancelled or the capture failed (the reason is
    // the coordinator's error message).
    QCoro::Task<std::optional<QImage>> captureRegionImage();

    // Bare pictures as PNG, for the composer: no countdown, sound, history, clipboard
    // or post-capture panel. Nothing when access is missing, the user cancelled or the
    // capture failed; the coordinator's error message says why when access, the display
    // list or the engine failed.
    // The display under the pointer, else the first listed display.
    QCoro::Task<std::optional<QByteArray>> captureFullScreenData();
    // A dragged region, remembered as captureRegionImage() remembers it.
    QCoro::Task<std::optional<QByteArray>> captureRegionData();
    // A window chosen in the picker, read once the desktop has repainted under the
    // picker. Returns once, however the picker goes: a pick, a cancel, another picker
    // taking its place or close().
    QCoro::Task<std::optional<QByteArray>> captureWindowData();

    void saveToDisk(const QImage &image);
    // Puts the sampled colour on the clipboard as "#RRGGBB".
    void sampleColor();

    static ScreenLayout currentScreenLayout();
    // Lets the user drag a region on the real desktop, its edges snapping to the
    // windows `engine` lists; nothing on Esc.
    static QCoro::Task<std::optional<QRectF>> selectRegionSnappingToWindows(CaptureEngine &engine);
    // The screen a region is on: the first, in order, that it overlaps; else the one
    // under the pointer, else the primary, else the first. Its display: the one showing
    // exactly that screen, else the first the region overlaps, else the first listed.
    // Nothing without a screen or a display.
    static std::optional<RegionTarget> regionTarget(const QRectF &rect, const ScreenLayout &layout,
                                                    const QList<ScreenDisplay> &displays);

Q_SIGNALS:
    // A source chosen in a picker has been captured (or the capture has failed).
    void pickedCaptureFinished();
    void colorCopied(const QString &text);

private:
    QCoro::Task<std::optional<QRectF>> selectRegion();
    // The displays and the target of a chosen region; nothing (with the error message
    // set) when they cannot be worked out.
    QCoro::Task<std::optional<RegionTarget>> resolveRegion(QRectF rect);
    bool preflightScreenRecording();
    // Waits for the desktop to repaint under the closed picker, then runs `capture`.
    void captureAfterPick(std::function<QCoro::Task<>(CaptureCoordinator &)> capture);

    Services m_services;
    std::unique_ptr<SourcePickerOverlayController> m_sourcePicker;
    std::unique_ptr<SaveToDisk> m_saver;
    std::unique_ptr<ColorSampler> m_colorSampler;
    RegionSelector m_selectRegion;
    std::function<ScreenLayout()> m_screenLayout;
    ColorPicker m_pickColor;
    std::function<void()> m_closeKeyWindow;
    EditorOpener m_openEditor;
};
