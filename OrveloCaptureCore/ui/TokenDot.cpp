#include "ui/TokenDot.h"

#include "ui/Appearance.h"

#include <QPainter>

TokenDot::TokenDot(int diameter, OVDynamicColor color, QWidget *parent)
    : QWidget(parent), m_color(color)
{
    setFixedSize(diameter, diameter);
}

void TokenDot::setColor(OVDynamicColor color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

bool TokenDot::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void TokenDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color.resolved(this));
    painter.drawEllipse(QRectF(rect()));
}
