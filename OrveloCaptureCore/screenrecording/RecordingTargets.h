#pragma once

#include "capture/CaptureEntryPoints.h"
#include "screenrecording/RecordingCoordinator.h"

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class CaptureEngine;
class Clock;
class SourcePickerOverlayController;

// The five ways a recording finds what it records, as the coordinator's start
// operations take them.
struct RecordingTargetSources
{
    RecordingTargetSource displayUnderPointer;
    RecordingTargetSource region;
    RecordingTargetSource pickDisplay;
    RecordingTargetSource pickWindow;
    RecordingTargetSource pickApplication;

    // Hands the five to a coordinator about to be made.
    void fill(RecordingCoordinator::Dependencies &dependencies) const;
};

// Finds recording targets on the real desktop through the screenshot capture's pieces:
// the engine's displays and windows, the region selector and a source picker of its
// own, which asks to "Record". Each finder returns the target, nothing when the user
// cancelled, or throws OrveloError with the sentence to show. GUI thread only; the
// sources it hands out hold it weakly and find nothing once it is gone.
class RecordingTargets : public QObject
{
    Q_OBJECT
public:
    static inline const QString noDisplayMessage =
        QStringLiteral("No display available to record.");

    RecordingTargets(CaptureEngine &engine, Clock &clock, QObject *parent = nullptr);
    ~RecordingTargets() override;

    RecordingTargetSources sources();

    // Replaced by tests; the defaults are the real region selector and the desktop's
    // screens.
    void setRegionSelector(CaptureEntryPoints::RegionSelector selector)
    {
        m_selectRegion = std::move(selector);
    }
    void setScreenLayoutSource(std::function<CaptureEntryPoints::ScreenLayout()> source)
    {
        m_screenLayout = std::move(source);
    }

    SourcePickerOverlayController &sourcePicker() const { return *m_sourcePicker; }

    // The display under the pointer, else the first listed (the primary).
    QCoro::Task<std::optional<RecordingTarget>> displayUnderPointer();
    // A dragged region of one display, framed while it records.
    QCoro::Task<std::optional<RecordingTarget>> region();
    // A display from the picker; with fewer than two displays the one under the
    // pointer, with no picker shown.
    QCoro::Task<std::optional<RecordingTarget>> pickDisplay();
    // A window from the picker, recorded alone.
    QCoro::Task<std::optional<RecordingTarget>> pickWindow();
    // An application from the picker: its windows on the first display that shows one.
    QCoro::Task<std::optional<RecordingTarget>> pickApplication();

    // The frame of the screen showing exactly `display`: where the webcam bubble goes.
    // Nothing when no screen shows it.
    static std::optional<QRect> screenFrame(const ScreenDisplay &display,
                                            const CaptureEntryPoints::ScreenLayout &layout);
    // The display an application is recorded on: the first, in the given order, whose
    // frame meets one of the application's windows; else the first. Nothing without
    // a display.
    static std::optional<ScreenDisplay> applicationDisplay(const ShareableContent &content,
                                                           qint64 processID);

private:
    struct Pick;

    CaptureEntryPoints::ScreenLayout screenLayout() const;
    RecordingTarget displayTarget(const ScreenDisplay &display) const;
    // Shows the pick's overlay with its pick and cancel handlers set to answer it, waits
    // for the answer and, once picked, for the desktop to repaint under the picker.
    QCoro::Task<bool> awaitPick(std::shared_ptr<Pick> pick);

    CaptureEngine &m_engine;
    Clock &m_clock;
    std::unique_ptr<SourcePickerOverlayController> m_sourcePicker;
    CaptureEntryPoints::RegionSelector m_selectRegion;
    std::function<CaptureEntryPoints::ScreenLayout()> m_screenLayout;
};
