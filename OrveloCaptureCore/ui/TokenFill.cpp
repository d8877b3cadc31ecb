#include "ui/TokenFill.h"

#include "ui/PaintHelpers.h"

#include "ui/Appearance.h"

#include <QPainter>

#include <cmath>

TokenFill::TokenFill(OVDynamicColor color, QWidget *parent) : QWidget(parent), m_color(color) {}

TokenFill::TokenFill(OVDynamicColor color, qreal opacity, QWidget *parent)
    : QWidget(parent), m_color(color), m_opacity(opacity)
{
}

void TokenFill::setColor(OVDynamicColor color)
{
    m_color = color;
    update();
}

bool TokenFill::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void TokenFill::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), withOpacity(m_color.resolved(this), m_opacity));
}

TokenRule::TokenRule(OVDynamicColor color, qreal thickness, QWidget *parent)
    : QWidget(parent), m_color(color), m_thickness(thickness)
{
    setFixedHeight(int(std::ceil(thickness)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

TokenRule::TokenRule(OVDynamicColor color, qreal thickness, int length, QWidget *parent)
    : QWidget(parent), m_color(color), m_thickness(thickness), m_upright(true)
{
    setFixedSize(int(std::ceil(thickness)), length);
}

bool TokenRule::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void TokenRule::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF line = m_upright ? QRectF(0, 0, m_thickness, height()) : QRectF(0, 0, width(), m_thickness);
    painter.fillRect(line, m_color.resolved(this));
}
