#include "CanvasGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

QRectF spanned(QPointF a, QPointF b)
{
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()),
                  std::abs(b.y() - a.y()));
}

} // namespace

QRectF CanvasGeometry::srcRect() const
{
    if (appliedCrop && appliedCrop->width() > 0 && appliedCrop->height() > 0)
        return *appliedCrop;
    return QRectF(QPointF(0, 0), imageSize);
}

QRectF CanvasGeometry::fitted() const
{
    const QRectF s = srcRect();
    if (!(s.width() > 0) || !(s.height() > 0))
        return QRectF(QPointF(0, 0), bounds);
    const qreal scale = std::min(bounds.width() / s.width(), bounds.height() / s.height());
    const QSizeF size(s.width() * scale, s.height() * scale);
    return QRectF((bounds.width() - size.width()) / 2, (bounds.height() - size.height()) / 2,
                  size.width(), size.height());
}

qreal CanvasGeometry::drawScale() const
{
    const QRectF s = srcRect();
    return s.width() > 0 ? fitted().width() / s.width() : 1.0;
}

qreal CanvasGeometry::hitScale() const
{
    const QRectF s = srcRect();
    return s.width() > 0 ? std::max(0.0001, fitted().width() / s.width()) : 1.0;
}

QPointF CanvasGeometry::viewToImage(QPointF p) const
{
    const QRectF f = fitted();
    const QRectF s = srcRect();
    if (!(f.width() > 0) || !(f.height() > 0))
        return p;
    return QPointF(s.left() + (p.x() - f.left()) * s.width() / f.width(),
                   s.top() + (p.y() - f.top()) * s.height() / f.height());
}

QPointF CanvasGeometry::toViewPoint(QPointF q) const
{
    const QRectF f = fitted();
    const QRectF s = srcRect();
    const qreal k = drawScale();
    return QPointF(f.left() + k * (q.x() - s.left()), f.top() + k * (q.y() - s.top()));
}

QRectF CanvasGeometry::toViewRect(const QRectF &r) const
{
    const qreal k = drawScale();
    return QRectF(toViewPoint(r.topLeft()), QSizeF(r.width() * k, r.height() * k));
}

QPointF CanvasGeometry::clampedToSource(QPointF p) const
{
    const QRectF s = srcRect();
    return QPointF(std::min(s.right(), std::max(s.left(), p.x())),
                   std::min(s.bottom(), std::max(s.top(), p.y())));
}

QRectF CanvasGeometry::clampRectToImage(const QRectF &rect) const
{
    const QRectF b = srcRect();
    const QRectF r = rect.normalized();
    const qreal w = std::min(r.width(), b.width());
    const qreal h = std::min(r.height(), b.height());
    const qreal x = std::min(b.right() - w, std::max(b.left(), r.left()));
    const qreal y = std::min(b.bottom() - h, std::max(b.top(), r.top()));
    return QRectF(x, y, w, h);
}

QRectF CanvasGeometry::clampedToImage(const QRectF &rect, bool preserveSize) const
{
    const QRectF image(QPointF(0, 0), imageSize);
    const QRectF r = rect.normalized();
    if (!preserveSize) {
        const QRectF cut = r.intersected(image);
        return cut.isValid() ? cut : QRectF();
    }
    const qreal w = std::min(image.width(), r.width());
    const qreal h = std::min(image.height(), r.height());
    const qreal x = std::min(image.width() - w, std::max(0.0, r.left()));
    const qreal y = std::min(image.height() - h, std::max(0.0, r.top()));
    return QRectF(x, y, w, h);
}

bool CanvasGeometry::calloutDragQualifies(QPointF from, QPointF to) const
{
    const qreal d = std::hypot(to.x() - from.x(), to.y() - from.y());
    return d * drawScale() > 12;
}

std::pair<QRectF, QPointF> CanvasGeometry::calloutGeometry(QPointF a, QPointF c,
                                                           qreal fontSize) const
{
    const qreal dx = std::abs(c.x() - a.x());
    const qreal dy = std::abs(c.y() - a.y());
    const qreal w0 = std::max(4 * fontSize, 60.0);
    const qreal h0 = std::max(2.2 * fontSize, 32.0);
    QRectF bubble;
    if (dx > dy) {
        const qreal width = std::max(w0, dx);
        const qreal height = std::max(h0, 2 * dy);
        const qreal x = c.x() >= a.x() ? a.x() + 30 : a.x() - 30 - width;
        bubble = QRectF(x, a.y() - height / 2, width, height);
    } else {
        const qreal width = std::max(w0, 2 * dx);
        const qreal height = std::max(h0, dy);
        const qreal y = c.y() >= a.y() ? a.y() + 30 : a.y() - 30 - height;
        bubble = QRectF(a.x() - width / 2, y, width, height);
    }
    return {clampRectToImage(bubble), a};
}

QList<std::pair<CropHandle, QPointF>> CanvasGeometry::cropHandlePoints(const QRectF &v)
{
    const qreal midX = v.center().x();
    const qreal midY = v.center().y();
    return {
        {CropHandle::tl, QPointF(v.left(), v.top())},
        {CropHandle::t, QPointF(midX, v.top())},
        {CropHandle::tr, QPointF(v.right(), v.top())},
        {CropHandle::r, QPointF(v.right(), midY)},
        {CropHandle::br, QPointF(v.right(), v.bottom())},
        {CropHandle::b, QPointF(midX, v.bottom())},
        {CropHandle::bl, QPointF(v.left(), v.bottom())},
        {CropHandle::l, QPointF(v.left(), midY)},
    };
}

std::optional<CropHandle> CanvasGeometry::cropHandleHit(QPointF p, const QRectF &viewRect)
{
    for (const auto &[handle, at] : cropHandlePoints(viewRect)) {
        if (std::abs(p.x() - at.x()) <= 12 && std::abs(p.y() - at.y()) <= 12)
            return handle;
    }
    return std::nullopt;
}

QRectF CanvasGeometry::resizedCropRect(const QRectF &rect, CropHandle handle, QPointF p)
{
    qreal left = rect.left(), top = rect.top(), right = rect.right(), bottom = rect.bottom();
    switch (handle) {
    case CropHandle::tl:
        left = p.x();
        top = p.y();
        break;
    case CropHandle::t:
        top = p.y();
        break;
    case CropHandle::tr:
        right = p.x();
        top = p.y();
        break;
    case CropHandle::r:
        right = p.x();
        break;
    case CropHandle::br:
        right = p.x();
        bottom = p.y();
        break;
    case CropHandle::b:
        bottom = p.y();
        break;
    case CropHandle::bl:
        left = p.x();
        bottom = p.y();
        break;
    case CropHandle::l:
        left = p.x();
        break;
    }
    return spanned(QPointF(left, top), QPointF(right, bottom));
}
