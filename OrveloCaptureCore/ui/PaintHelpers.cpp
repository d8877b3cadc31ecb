#include "ui/PaintHelpers.h"

#include <QPainter>
#include <QPainterPath>

void paintCapsule(QPainter &painter, const QRectF &bounds, const QColor &fill, const QColor &stroke)
{
    const QRectF capsule = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, fill);
    painter.strokePath(path, QPen(stroke, 1));
    painter.restore();
}
