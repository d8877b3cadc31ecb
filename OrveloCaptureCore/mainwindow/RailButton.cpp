#include "mainwindow/RailButton.h"

#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/RXIcon.h"

#include <QPainter>

namespace {

constexpr qreal activeBarWidth = 2;
constexpr qreal activeBarInset = 9;

} // namespace

RailButton::RailButton(RX icon, const QString &label, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_label(label)
{
    setFixedSize(frameWidth, frameHeight);
    setToolTip(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::NoFocus);
    clickableCursor(this);
}

void RailButton::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    update();
}

QColor RailButton::glyphColor() const
{
    return m_active ? OV::sky.resolved(this) : QColor(255, 255, 255, qRound(255 * 0.6));
}

bool RailButton::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QAbstractButton::event(event);
}

void RailButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    RXIcon::paintGlyph(painter, rect(), m_icon.rawValue(), glyphSize, glyphColor());
    if (m_active) {
        painter.fillRect(QRectF(0, activeBarInset, activeBarWidth, height() - 2 * activeBarInset),
                         OV::sky.resolved(this));
    }
}
