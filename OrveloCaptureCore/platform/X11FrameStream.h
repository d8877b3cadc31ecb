#pragma once

#include "platform/ScreenCapture.h"

#include <memory>

#include <QByteArray>

// The X11 frame stream over a connection of its own to `displayName` (empty: $DISPLAY),
// so a recording never waits on screenshots taken meanwhile. `windows` lists the
// desktop's windows for an application target. Throws ScreenCaptureError: Unavailable
// without a display, Failed for a target with nothing to record.
std::unique_ptr<ScreenFrameStream> makeX11FrameStream(const QByteArray &displayName,
                                                      const FrameStreamTarget &target,
                                                      const FrameStreamConfiguration &configuration,
                                                      std::shared_ptr<ScreenCapture> windows);
