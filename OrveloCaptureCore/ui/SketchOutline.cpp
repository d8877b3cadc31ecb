#include "ui/SketchOutline.h"

#include "ui/Appearance.h"
#include "ui/SketchRect.h"

#include <QPainter>

SketchOutline::SketchOutline(qreal radius, qreal width, OVDynamicColor color, QWidget *parent)
    : QWidget(parent), m_radius(radius), m_width(width), m_color(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRegion SketchOutline::clipRegion(const QSize &size, qreal radius)
{
    const QRectF bounds = QRectF(QPointF(), size).adjusted(-1, -1, 1, 1);
    return QRegion(SketchRect(radius + 1).path(bounds).toFillPolygon().toPolygon());
}

bool SketchOutline::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void SketchOutline::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke's middle runs half its width inside, so all of it is drawn.
    const qreal inset = m_width / 2;
    painter.strokePath(SketchRect(m_radius).path(QRectF(rect()).adjusted(inset, inset, -inset, -inset)),
                       QPen(m_color.resolved(this), m_width));
}
