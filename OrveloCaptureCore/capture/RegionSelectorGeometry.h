#pragma once

#include <optional>
#include <utility>

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

// The geometry of the region selector, in one screen's view coordinates (origin at the
// screen's top-left corner, y growing downwards). "Top" is the edge with the smaller y.
namespace RegionSelectorGeometry {

// The eight resize handles: top left, top, top right, right, bottom right, bottom,
// bottom left, left.
enum class Handle { tl, t, tr, r, br, b, bl, l };

// Hit tolerance of a handle and base of its drawn size; also the snapping distance.
inline constexpr qreal handleSize = 12;
inline constexpr qreal snapThreshold = 12;

// Whether the rectangle counts as a selection (handles and label shown).
bool hasSelection(const QRectF &rect);
// Whether Return may confirm it: more than 4 points on each side.
bool isConfirmable(const QRectF &rect);
// Whether a newly dragged rectangle stays: at least 5 points on each side.
bool survivesCreation(const QRectF &rect);

// The handle points in hit-test order: bl, b, br, r, tr, t, tl, l.
QList<std::pair<Handle, QPointF>> handlePoints(const QRectF &rect);
// The first handle, in that order, within handleSize of `point` on both axes.
std::optional<Handle> handleHit(const QRectF &rect, QPointF point);

// The rectangle whose edges named by the handle follow `point`, the others staying;
// dragging an edge past the opposite one flips the rectangle instead of inverting it.
QRectF resized(const QRectF &start, Handle handle, QPointF point);
// `start` shifted by `delta`, stopped at the edges of `bounds` without shrinking.
QRectF moved(const QRectF &start, QPointF delta, const QRectF &bounds);
// The rectangle spanned by two corners.
QRectF spanned(QPointF a, QPointF b);

struct Snap
{
    QPointF point;
    // The frame the point snapped to; none when it did not snap.
    std::optional<QRectF> frame;
};
// Moves a coordinate onto a window edge line within snapThreshold: the first frame, in
// order, for which either coordinate moves decides, later frames are not looked at.
Snap snappedPoint(QPointF point, const QList<QRectF> &frames);

// "640 × 480  ·  ⏎ capture · esc cancel": the size in whole points, fractions dropped.
QString sizeLabel(const QRectF &rect);

} // namespace RegionSelectorGeometry
