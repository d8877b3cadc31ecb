#include "capture/CaptureEngine.h"

#include "capture/CaptureError.h"
#include "capture/CaptureHelpers.h"
#include "foundation/OffThread.h"
#include "capture/UserAppWindows.h"

#include <QLoggingCategory>
#include <QPainter>

#include <cmath>

namespace {

Q_LOGGING_CATEGORY(lcEngine, "com.orvelo.capture.CaptureEngine")

bool isSizable(const QRectF &frame)
{
    return frame.width() > 1 && frame.height() > 1;
}

// Widens to whole pixels, like an integral rectangle: floor of the origin, ceiling of
// the far edges.
QRect integral(const QRectF &rect)
{
    const int left = int(std::floor(rect.left()));
    const int top = int(std::floor(rect.top()));
    const int right = int(std::ceil(rect.left() + rect.width()));
    const int bottom = int(std::ceil(rect.top() + rect.height()));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

qreal area(const QRectF &r)
{
    return r.isEmpty() ? 0 : r.width() * r.height();
}

} // namespace

CaptureEngine::CaptureEngine(std::shared_ptr<ScreenCapture> screen) : m_screen(std::move(screen)) {}

QCoro::Task<ShareableContent> CaptureEngine::shareableContent(bool excludeDesktopWindows,
                                                              bool onScreenWindowsOnly)
{
    auto screen = m_screen;
    // Named, with init-captures: GCC 12 mishandles captures of coroutine locals in
    // temporaries.
    auto work = [screen = screen, exclude = excludeDesktopWindows, onScreen = onScreenWindowsOnly] {
        return screen->shareableContent(exclude, onScreen);
    };
    co_return co_await runOffThread(work);
}

QCoro::Task<QList<ScreenDisplay>> CaptureEngine::listDisplays()
{
    auto screen = m_screen;
    auto work = [screen = screen] { return screen->displays(); };
    co_return co_await runOffThread(work);
}

QCoro::Task<QList<ScreenWindow>> CaptureEngine::listCapturableWindows()
{
    const ShareableContent content = co_await shareableContent(true, true);
    co_return userAppWindows(content.windows);
}

QCoro::Task<QImage> CaptureEngine::captureDisplay(const ScreenDisplay &display)
{
    auto screen = m_screen;
    ScreenDisplay target = display;
    auto work = [screen = screen, target = target] { return screen->captureDisplay(target, true); };
    co_return co_await runOffThread(work);
}

QCoro::Task<QImage> CaptureEngine::captureScreenArea(const QRect &area)
{
    auto screen = m_screen;
    ScreenDisplay target;
    target.frame = area;
    auto work = [screen = screen, target = target] { return screen->captureDisplay(target, false); };
    co_return co_await runOffThread(work);
}

QSize CaptureEngine::windowOutputSize(const QRectF &frame)
{
    return QSize(int(2 * CaptureHelpers::roundHalfAwayFromZero(frame.width() / 2)),
                 int(2 * CaptureHelpers::roundHalfAwayFromZero(frame.height() / 2)));
}

QCoro::Task<QImage> CaptureEngine::captureWindow(const ScreenWindow &window)
{
    auto screen = m_screen;
    ScreenWindow target = window;
    auto work = [screen = screen, target = target] {
        const QImage pixels = screen->captureWindow(target);
        const QSize size = windowOutputSize(target.frame);
        if (pixels.size() == size || size.isEmpty())
            return pixels;
        // Not scaled to fit: the pixels stay as they are, the rest is transparent.
        QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), pixels);
        painter.end();
        return canvas;
    };
    co_return co_await runOffThread(work);
}

std::optional<QRect> CaptureEngine::applicationCropRect(const QRectF &u, const QRectF &d, QSize image)
{
    const qreal sx = image.width() / d.width();
    const qreal sy = image.height() / d.height();
    const QRectF crop((u.left() - d.left()) * sx, (u.top() - d.top()) * sy, u.width() * sx, u.height() * sy);
    const QRectF clipped = crop.intersected(QRectF(QPointF(0, 0), QSizeF(image)));
    if (clipped.isEmpty() || !isSizable(clipped))
        return std::nullopt;
    return integral(clipped).intersected(QRect(QPoint(0, 0), image));
}

QCoro::Task<QImage> CaptureEngine::captureApplication(const ScreenApplication &app)
{
    const qint64 pid = app.processID;
    auto screen = m_screen;
    auto work = [screen = screen, pid = pid] {
        const ShareableContent content = screen->shareableContent(false, true);
        QList<QRectF> frames;
        for (const ScreenWindow &w : content.windows) {
            if (w.owningApplication && w.owningApplication->processID == pid && isSizable(w.frame))
                frames.append(QRectF(w.frame));
        }
        std::optional<ScreenDisplay> chosen;
        for (const ScreenDisplay &display : content.displays) {
            for (const QRectF &frame : std::as_const(frames)) {
                if (QRectF(display.frame).intersects(frame)) {
                    chosen = display;
                    break;
                }
            }
            if (chosen)
                break;
        }
        if (!chosen) {
            if (content.displays.isEmpty())
                throw CaptureError::noDisplayFound();
            chosen = content.displays.first();
        }
        const QImage image = screen->captureApplication(*chosen, pid);
        if (frames.isEmpty())
            return image;
        QRectF windowsUnion;
        for (const QRectF &frame : std::as_const(frames))
            windowsUnion = windowsUnion.united(frame);
        const auto crop = applicationCropRect(windowsUnion, QRectF(chosen->frame), image.size());
        if (!crop)
            return image;
        const QImage cropped = image.copy(*crop);
        return cropped.isNull() ? image : cropped;
    };
    co_return co_await runOffThread(work);
}

std::optional<QRect> CaptureEngine::regionCropRect(const QRectF &rect, const QRectF &f, QSize image)
{
    const qreal sx = image.width() / f.width();
    const qreal sy = image.height() / f.height();
    const QRectF mapped(rect.left() * sx, rect.top() * sy, rect.width() * sx, rect.height() * sy);
    const QRectF clipped = mapped.normalized().intersected(QRectF(QPointF(0, 0), QSizeF(image)));
    if (clipped.isEmpty() || clipped.width() < 1 || clipped.height() < 1)
        return std::nullopt;
    return integral(clipped).intersected(QRect(QPoint(0, 0), image));
}

QCoro::Task<QImage> CaptureEngine::captureRegion(const QRectF &rect, const ScreenDisplay &display)
{
    auto screen = m_screen;
    const QRectF local = rect;
    const ScreenDisplay target = display;
    // Only the chosen part of the display is read; the display's image size still
    // decides the crop, as when the whole display was read and cut.
    auto work = [screen = screen, local = local, target = target] {
        QSize whole;
        const ScreenCapture::DisplayPart part = [&](QSize size) {
            whole = size;
            return regionCropRect(local, QRectF(target.frame), size);
        };
        QImage cropped = screen->captureDisplayPart(target, part, true);
        if (cropped.isNull()) {
            qCCritical(lcEngine, "captureRegion crop failed — local rect mapped outside the %dx%d image",
                       whole.width(), whole.height());
            throw CaptureError::cropFailed();
        }
        return cropped;
    };
    co_return co_await runOffThread(work);
}

std::optional<ScreenDisplay> CaptureEngine::displayForPID(std::optional<qint64> pid,
                                                          const ShareableContent &content)
{
    if (!pid)
        return std::nullopt;
    std::optional<QRectF> target;
    for (const ScreenWindow &w : content.windows) {
        if (!w.owningApplication || w.owningApplication->processID != *pid || !isSizable(w.frame))
            continue;
        if (!target || area(w.frame) > area(*target))
            target = QRectF(w.frame);
    }
    if (!target || content.displays.isEmpty())
        return std::nullopt;
    const ScreenDisplay *best = nullptr;
    qreal bestArea = -1;
    for (const ScreenDisplay &display : content.displays) {
        const qreal shared = area(QRectF(display.frame).intersected(*target));
        if (shared > bestArea) {
            bestArea = shared;
            best = &display;
        }
    }
    if (!QRectF(best->frame).intersects(*target))
        return std::nullopt;
    return *best;
}

QCoro::Task<std::pair<QImage, ScreenDisplay>> CaptureEngine::captureActiveDisplay(std::optional<qint64> preferredPID)
{
    const std::optional<qint64> pid = preferredPID;
    // Without a process no window decides the display, so the windows are not read.
    ShareableContent content;
    if (pid)
        content = co_await shareableContent(false, true);
    else
        content.displays = co_await listDisplays();
    std::optional<ScreenDisplay> display = displayForPID(pid, content);
    if (!display) {
        if (content.displays.isEmpty())
            throw CaptureError::noDisplayFound();
        display = content.displays.first();
    }
    const ScreenDisplay chosen = *display;
    QImage image = co_await captureDisplay(chosen);
    co_return std::make_pair(std::move(image), chosen);
}
