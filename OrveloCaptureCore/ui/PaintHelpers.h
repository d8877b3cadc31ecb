#pragma once

#include <QColor>

class QPainter;
class QRectF;

// `color` at a fraction of its own opacity.
inline QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// A capsule as wide and tall as `bounds`, filled and outlined 1 px wide; the outline
// is kept inside the bounds, so none of it is cut off.
void paintCapsule(QPainter &painter, const QRectF &bounds, const QColor &fill, const QColor &stroke);
