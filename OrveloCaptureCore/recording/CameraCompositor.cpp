#include "recording/CameraCompositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool isStampableFormat(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

// `src` over `dst` with coverage `a` (1…254), all four channels at once: two channels per
// 32-bit lane, each product below 2^16, divided by 255 with rounding.
inline QRgb mix(QRgb src, QRgb dst, uint a)
{
    const uint ia = 255 - a;
    uint rb = (src & 0xff00ff) * a + (dst & 0xff00ff) * ia;
    uint ag = ((src >> 8) & 0xff00ff) * a + ((dst >> 8) & 0xff00ff) * ia;
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return rb | ag;
}

} // namespace

std::optional<QRect> CameraCompositor::placement(const QImage &frame, const QImage &camera,
                                                 const QRectF &normRect)
{
    const qreal width = frame.width();
    const qreal height = frame.height();
    if (frame.isNull() || width <= 0 || height <= 0 || !isStampableFormat(frame.format()))
        return std::nullopt;
    if (camera.isNull() || camera.width() <= 0 || camera.height() <= 0)
        return std::nullopt;
    if (!std::isfinite(normRect.x()) || !std::isfinite(normRect.y()) ||
        !std::isfinite(normRect.width()) || !std::isfinite(normRect.height()))
        return std::nullopt;

    const qreal targetWidth = std::max(normRect.width() * width, 2.0);
    const qreal targetHeight = std::max(normRect.height() * height, 2.0);
    const qreal side = std::min(targetWidth, targetHeight);
    // The bubble never outgrows the recorded content; a far larger target is a caller's
    // mistake and not worth a scratch image of that size.
    if (side > 2 * std::max(width, height))
        return std::nullopt;
    const QRectF square(normRect.x() * width + (targetWidth - side) / 2,
                        normRect.y() * height + (targetHeight - side) / 2, side, side);
    if (!square.intersects(QRectF(0, 0, width, height)))
        return std::nullopt;
    const int pixels = std::max(qRound(side), 2);
    return QRect(qRound(square.x()), qRound(square.y()), pixels, pixels);
}

bool CameraCompositor::stamp(QImage &frame, const QImage &camera, const QRectF &normRect)
{
    const std::optional<QRect> square = placement(frame, camera, normRect);
    if (!square || !fillSquare(camera, square->width()))
        return false;
    blendSquare(frame, *square);
    return true;
}

const QImage *CameraCompositor::composite(const QImage &screen, const QImage &camera,
                                          const QRectF &normRect)
{
    const std::optional<QRect> square = placement(screen, camera, normRect);
    // The camera first, while its frame may still be in the cache: the screen's copy
    // below evicts it.
    if (!square || !fillSquare(camera, square->width()))
        return nullptr;
    if (m_output.size() != screen.size() || m_output.format() != screen.format())
        m_output = QImage(screen.size(), screen.format());
    if (m_output.isNull())
        return nullptr;
    // Detaches only when a caller still holds the previous output.
    uchar *out = m_output.bits();
    if (out != screen.constBits()) {
        const qsizetype rowBytes = qsizetype(screen.width()) * 4;
        if (m_output.bytesPerLine() == screen.bytesPerLine()) {
            std::memcpy(out, screen.constBits(), size_t(screen.sizeInBytes()));
        } else {
            for (int y = 0; y < screen.height(); ++y)
                std::memcpy(out + y * m_output.bytesPerLine(), screen.constScanLine(y),
                            size_t(rowBytes));
        }
    }
    blendSquare(m_output, *square);
    return &m_output;
}

bool CameraCompositor::fillSquare(const QImage &camera, int side)
{
    if (!m_squarePainter || m_square.width() != side) {
        m_squarePainter.reset();
        m_square = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        if (m_square.isNull())
            return false;
        m_squarePainter.emplace(&m_square);
        m_squarePainter->setRenderHint(QPainter::SmoothPixmapTransform);
        // Each frame replaces the whole square; nothing of the last one shows through.
        m_squarePainter->setCompositionMode(QPainter::CompositionMode_Source);
    }
    // Scaled uniformly to fill the square, the camera's shorter side spans it: the square
    // shows the centred part of the camera that is as wide as it is high.
    const qreal crop = std::min(camera.width(), camera.height());
    m_squarePainter->drawImage(
        QRectF(0, 0, side, side), camera,
        QRectF((camera.width() - crop) / 2, (camera.height() - crop) / 2, crop, crop));
    return true;
}

void CameraCompositor::blendSquare(QImage &frame, const QRect &square)
{
    const int side = square.width();
    const QImage &mask = circleMask(side);
    const QRect area = square & frame.rect();
    // RGB32 must keep its unused byte at 0xff; the square's pixels are opaque already, this
    // only guards a camera image that is not.
    const QRgb opaque = frame.format() == QImage::Format_RGB32 ? 0xff000000u : 0u;
    uchar *bits = frame.bits();
    const qsizetype stride = frame.bytesPerLine();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *dst = reinterpret_cast<QRgb *>(bits + y * stride);
        const auto *src = reinterpret_cast<const QRgb *>(m_square.constScanLine(y - square.y()));
        const uchar *alpha = mask.constScanLine(y - square.y());
        for (int x = area.left(); x <= area.right(); ++x) {
            const int sx = x - square.x();
            const uint a = alpha[sx];
            if (a == 0)
                continue;
            dst[x] = (a == 255 ? src[sx] : mix(src[sx], dst[x], a)) | opaque;
        }
    }
}

const QImage &CameraCompositor::circleMask(int side)
{
    if (side == m_maskSide)
        return m_mask;
    side = std::max(side, 1);
    m_mask = QImage(side, side, QImage::Format_Alpha8);
    const qreal radius = side / 2.0;
    const qreal inner = std::max(radius - 1, 0.0);
    for (int y = 0; y < side; ++y) {
        uchar *line = m_mask.scanLine(y);
        const qreal dy = y + 0.5 - radius;
        for (int x = 0; x < side; ++x) {
            const qreal distance = std::hypot(x + 0.5 - radius, dy);
            const qreal coverage = std::clamp((radius - distance) / (radius - inner), 0.0, 1.0);
            line[x] = uchar(qRound(coverage * 255));
        }
    }
    m_maskSide = side;
    ++m_maskBuilds;
    return m_mask;
}
