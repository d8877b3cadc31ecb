#pragma once

#include "tourrecording/NativeTourStep.h"

#include <QString>

#include <functional>
#include <optional>

// What the SOP recording controller drives: a recorder of desktop steps for one
// session at a time. GUI thread only.
class TourStepRecorder
{
public:
    using StepCallback = std::function<void(const NativeTourStep &step)>;

    virtual ~TourStepRecorder() = default;

    // Starts a session; ignored while one runs (that session goes on unchanged). With a
    // non-empty `excludedBrowserURL`, events in the listed browsers are ignored.
    // `onStep` is called on the GUI thread once per finished step.
    virtual void startSession(const QString &sessionId, const std::optional<QString> &excludedBrowserURL,
                              StepCallback onStep) = 0;
    // Ends the running session; typed text not yet made into a step is dropped.
    virtual void stopSession() = 0;
    // The same, logged as discarded.
    virtual void cancelSession() = 0;
    // The browser page the next steps name; none clears it.
    virtual void updateBrowserContext(const std::optional<QString> &url) = 0;

    virtual bool isRecording() const = 0;
    virtual bool paused() const = 0;
    // While paused, events are ignored.
    virtual void setPaused(bool paused) = 0;
};
