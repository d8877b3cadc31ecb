#include "ui/SketchFrame.h"

#include "ui/Appearance.h"
#include "ui/SketchOutline.h"
#include "ui/SketchRect.h"

#include <QChildEvent>
#include <QPainter>

SketchFrame::SketchFrame(qreal radius, qreal outlineWidth, OVDynamicColor fill,
                         OVDynamicColor outline, QWidget *parent)
    : QWidget(parent), m_radius(radius), m_fill(fill)
{
    m_outline = new SketchOutline(radius, outlineWidth, outline, this);
}

bool SketchFrame::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    // Children added later would otherwise stack over the outline.
    if (event->type() == QEvent::ChildAdded && m_outline &&
        static_cast<QChildEvent *>(event)->child() != m_outline)
        m_outline->raise();
    return QWidget::event(event);
}

void SketchFrame::resizeEvent(QResizeEvent *event)
{
    m_outline->setGeometry(rect());
    m_outline->raise();
    // The mask clips the children as well as the frame's own painting.
    setMask(SketchOutline::clipRegion(size(), m_radius));
    QWidget::resizeEvent(event);
}

void SketchFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(SketchRect(m_radius).path(QRectF(rect())), m_fill.resolved(this));
}
