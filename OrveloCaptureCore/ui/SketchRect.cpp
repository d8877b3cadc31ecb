#include "ui/SketchRect.h"

#include <algorithm>

namespace {

// A corner starts this many radii before the tangent point of a circular corner ...
constexpr qreal cornerReach = 1.5;
// ... and its control points sit this far along the edge towards the corner. With these
// values the corner passes close to where a circular arc of the radius would, but bends
// more gently at both ends.
constexpr qreal controlPull = 0.8;

} // namespace

QPainterPath SketchRect::path(const QRectF &rect) const
{
    QPainterPath path;
    const QRectF r = rect.normalized();
    if (r.isEmpty())
        return path;
    const qreal half = std::min(r.width(), r.height()) / 2;
    const qreal radius = std::clamp(m_radius, 0.0, half);
    if (radius <= 0) {
        path.addRect(r);
        return path;
    }
    const qreal a = std::min(radius * cornerReach, half);
    const qreal c = a * controlPull;
    const qreal l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();

    path.moveTo(l + a, t);
    path.lineTo(rt - a, t);
    path.cubicTo(rt - a + c, t, rt, t + a - c, rt, t + a);
    path.lineTo(rt, b - a);
    path.cubicTo(rt, b - a + c, rt - a + c, b, rt - a, b);
    path.lineTo(l + a, b);
    path.cubicTo(l + a - c, b, l, b - a + c, l, b - a);
    path.lineTo(l, t + a);
    path.cubicTo(l, t + a - c, l + a - c, t, l + a, t);
    path.closeSubpath();
    return path;
}
