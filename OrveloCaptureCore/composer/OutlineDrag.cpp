#include "composer/OutlineDrag.h"

#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/SketchRect.h"

#include <cmath>

#include <QApplication>
#include <QFontMetricsF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace OutlineDrag {

QPixmap chip(const QString &text, const QWidget *source)
{
    const qreal devicePixelRatio = source->devicePixelRatioF();
    const QFont font = OrveloType::poppins(12, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const QSizeF size(std::ceil(metrics.horizontalAdvance(text)) + 20, std::ceil(metrics.height()) + 12);
    QPixmap pixmap((size * devicePixelRatio).toSize());
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = SketchRect(8).path(QRectF(QPointF(0, 0), size).adjusted(0.75, 0.75, -0.75, -0.75));
    painter.fillPath(shape, OV::surface.resolved(source));
    painter.strokePath(shape, QPen(OV::sky.resolved(source), 1.5));
    painter.setFont(font);
    painter.setPen(OV::ink.resolved(source));
    painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, text);
    return pixmap;
}

void paintDropLine(QPainter &painter, const QWidget *on, const QRectF &rowRect, qreal edgeY)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF line(rowRect.left() + 2, edgeY - 1.5, rowRect.width() - 4, 3);
    QColor glow = OV::sky.resolved(on);
    glow.setAlphaF(0.3f);
    painter.setBrush(glow);
    painter.drawRoundedRect(line.adjusted(-1, -2, 1, 2), 3.5, 3.5);
    painter.setBrush(OV::sky.resolved(on));
    painter.drawRoundedRect(line, 1.5, 1.5);
    painter.restore();
}

std::optional<QString> payload(const QMimeData *mime)
{
    if (!mime || !mime->hasText())
        return std::nullopt;
    return mime->text();
}

void Starter::press(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    m_origin = event->position().toPoint();
}

bool Starter::shouldStart(QMouseEvent *event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return false;
    if ((event->position().toPoint() - m_origin).manhattanLength() < QApplication::startDragDistance())
        return false;
    m_pressed = false;
    return true;
}

} // namespace OutlineDrag
