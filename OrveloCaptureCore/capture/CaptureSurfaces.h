#pragma once

#include "recording/RecordingOverlays.h"

#include <functional>
#include <memory>

struct CaptureResult;

// The windows around a capture that the capture surfaces and screen recording
// provide. The coordinator calls each one that is given and skips the others.
struct CaptureSurfaces
{
    // The post-capture panel for a finished capture; replaces one still open.
    std::function<void(const CaptureResult &)> presentPanel;
    // Hides the capture-related transient UI (status popover, capture menus, the
    // post-capture panel) before a new panel shows. Never closes document windows.
    std::function<void()> hideTransientUI;
    std::function<std::unique_ptr<CountdownOverlay>()> makeCountdownOverlay;
    std::function<std::unique_ptr<TrackingOverlay>()> makeMouseHighlight;
    std::function<std::unique_ptr<TrackingOverlay>()> makeKeystrokeDisplay;
    // Saves what the inline editor and the annotation editor window have pending.
    std::function<void()> flushEditors;
    // The permission window, for a capture that found access missing.
    std::function<void()> showPermissions;
};

// Entry points that need the region selector, the pickers or the editors; the global
// hotkeys call them once they are given.
struct InteractiveCaptures
{
    std::function<void()> captureRegionInteractive;
    std::function<void()> captureRegionAndCopy;
    std::function<void()> captureRegionAndSave;
    std::function<void()> restoreLastCapture;
};
