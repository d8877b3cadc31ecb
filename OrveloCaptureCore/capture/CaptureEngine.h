#pragma once

#include "platform/ScreenCapture.h"

#include <QImage>
#include <QList>
#include <QRectF>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

// The one place where screenshot pixels are obtained: lists displays and capturable
// windows and produces one still image of a display, a window, an application's
// windows, a region of a display, or the display that shows a process. It decides
// nothing about permissions, countdowns or storage, keeps no state between calls and
// does its blocking work off the calling thread. Failures are CaptureError or the
// screen service's ScreenCaptureError, unchanged.
//
// Arguments are copied before the first suspension, so callers may pass temporaries.
class CaptureEngine
{
public:
    explicit CaptureEngine(std::shared_ptr<ScreenCapture> screen);

    QCoro::Task<QList<ScreenDisplay>> listDisplays();
    QCoro::Task<QList<ScreenWindow>> listCapturableWindows();
    QCoro::Task<ShareableContent> shareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly);

    // The whole display, with the pointer.
    QCoro::Task<QImage> captureDisplay(const ScreenDisplay &display);
    // The window alone, without the pointer, on an even-sized canvas: each side is
    // 2 × round(side ÷ 2), the pixels unscaled at the top-left corner.
    QCoro::Task<QImage> captureWindow(const ScreenWindow &window);
    // The application's windows on the display that shows them, cropped to their union.
    QCoro::Task<QImage> captureApplication(const ScreenApplication &app);
    // The part of the display inside `rect`, local to the display. Throws
    // CaptureError::cropFailed when less than one pixel of it lies on the display.
    QCoro::Task<QImage> captureRegion(const QRectF &rect, const ScreenDisplay &display);
    // The screen inside `area` (global coordinates) as it shows now, without the
    // pointer: the same pixels a display of that frame is captured with.
    QCoro::Task<QImage> captureScreenArea(const QRect &area);
    // The display showing the process's largest window (the first display without
    // one), and that display.
    QCoro::Task<std::pair<QImage, ScreenDisplay>> captureActiveDisplay(std::optional<qint64> preferredPID);

    // The display that shows the process's largest sizable window, when it shows any.
    static std::optional<ScreenDisplay> displayForPID(std::optional<qint64> pid, const ShareableContent &content);

    // Pure steps of the captures, exposed for their tests.
    static QSize windowOutputSize(const QRectF &frame);
    static std::optional<QRect> regionCropRect(const QRectF &rect, const QRectF &displayFrame, QSize image);
    static std::optional<QRect> applicationCropRect(const QRectF &windowsUnion, const QRectF &displayFrame,
                                                    QSize image);

    ScreenCapture &screen() const { return *m_screen; }

private:
    std::shared_ptr<ScreenCapture> m_screen;
};
