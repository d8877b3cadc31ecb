#include "capture/RegionSelectorGeometry.h"

#include <algorithm>
#include <cmath>

namespace RegionSelectorGeometry {

bool hasSelection(const QRectF &rect)
{
    return rect.width() > 1 && rect.height() > 1;
}

bool isConfirmable(const QRectF &rect)
{
    return rect.width() > 4 && rect.height() > 4;
}

bool survivesCreation(const QRectF &rect)
{
    return rect.width() >= 5 && rect.height() >= 5;
}

QList<std::pair<Handle, QPointF>> handlePoints(const QRectF &r)
{
    const qreal midX = r.left() + r.width() / 2;
    const qreal midY = r.top() + r.height() / 2;
    return {
        {Handle::bl, {r.left(), r.bottom()}},  {Handle::b, {midX, r.bottom()}},
        {Handle::br, {r.right(), r.bottom()}}, {Handle::r, {r.right(), midY}},
        {Handle::tr, {r.right(), r.top()}},    {Handle::t, {midX, r.top()}},
        {Handle::tl, {r.left(), r.top()}},     {Handle::l, {r.left(), midY}},
    };
}

std::optional<Handle> handleHit(const QRectF &rect, QPointF point)
{
    for (const auto &[handle, at] : handlePoints(rect)) {
        if (std::abs(point.x() - at.x()) <= handleSize &&
            std::abs(point.y() - at.y()) <= handleSize)
            return handle;
    }
    return std::nullopt;
}

QRectF resized(const QRectF &start, Handle handle, QPointF point)
{
    qreal left = start.left();
    qreal right = start.right();
    qreal top = start.top();
    qreal bottom = start.bottom();
    const bool movesLeft = handle == Handle::tl || handle == Handle::bl || handle == Handle::l;
    const bool movesRight = handle == Handle::tr || handle == Handle::br || handle == Handle::r;
    const bool movesTop = handle == Handle::tl || handle == Handle::t || handle == Handle::tr;
    const bool movesBottom = handle == Handle::bl || handle == Handle::b || handle == Handle::br;
    if (movesLeft)
        left = point.x();
    if (movesRight)
        right = point.x();
    if (movesTop)
        top = point.y();
    if (movesBottom)
        bottom = point.y();
    return QRectF(std::min(left, right), std::min(top, bottom), std::abs(right - left),
                  std::abs(bottom - top));
}

QRectF moved(const QRectF &start, QPointF delta, const QRectF &bounds)
{
    const QRectF shifted = start.translated(delta);
    const qreal x =
        std::min(std::max(shifted.left(), bounds.left()), bounds.right() - start.width());
    const qreal y =
        std::min(std::max(shifted.top(), bounds.top()), bounds.bottom() - start.height());
    return QRectF(QPointF(x, y), start.size());
}

QRectF spanned(QPointF a, QPointF b)
{
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()),
                  std::abs(a.y() - b.y()));
}

Snap snappedPoint(QPointF point, const QList<QRectF> &frames)
{
    for (const QRectF &frame : frames) {
        // A point already on an edge counts as snapped to it, so its window is outlined.
        QPointF snapped = point;
        bool matched = true;
        if (std::abs(point.x() - frame.left()) <= snapThreshold)
            snapped.setX(frame.left());
        else if (std::abs(point.x() - frame.right()) <= snapThreshold)
            snapped.setX(frame.right());
        else
            matched = false;
        bool matchedY = true;
        if (std::abs(point.y() - frame.top()) <= snapThreshold)
            snapped.setY(frame.top());
        else if (std::abs(point.y() - frame.bottom()) <= snapThreshold)
            snapped.setY(frame.bottom());
        else
            matchedY = false;
        if (matched || matchedY)
            return {snapped, frame};
    }
    return {point, std::nullopt};
}

QString sizeLabel(const QRectF &rect)
{
    // Truncation toward zero, as the label shows whole points.
    const qint64 w = qint64(rect.width());
    const qint64 h = qint64(rect.height());
    return QString::number(w) + QStringLiteral(" \u00D7 ") + QString::number(h) +
           QStringLiteral("  \u00B7  \u23CE capture \u00B7 esc cancel");
}

} // namespace RegionSelectorGeometry
