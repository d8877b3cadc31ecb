#pragma once

#include <QPainterPath>
#include <QRectF>

// The rounded rectangle every control outline is drawn with. Its corners are
// continuous: each bends over a longer stretch of the edge than a circular arc of the
// same radius and starts without a jump in curvature, so small shapes read as squircles.
class SketchRect
{
public:
    explicit constexpr SketchRect(qreal radius) : m_radius(radius) {}

    constexpr qreal radius() const { return m_radius; }

    // The radius is clamped to half the shorter side, as rounded rectangles are.
    QPainterPath path(const QRectF &rect) const;

private:
    qreal m_radius;
};
