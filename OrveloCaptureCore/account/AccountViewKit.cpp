#include "account/AccountViewKit.h"

#include "ui/Appearance.h"
#include "ui/HoverCursor.h"
#include "ui/OV.h"

#include <QPainter>
#include <QTimer>

namespace AccountViewKit {

PaintedBackground::PaintedBackground(Painter paint, QWidget *parent)
    : QWidget(parent), m_paint(std::move(paint))
{
}

bool PaintedBackground::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void PaintedBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_paint(painter, *this);
}

LinkButton::LinkButton(const QString &text, const QFont &font, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setFont(font);
    setObjectName(text);
    setFocusPolicy(Qt::TabFocus);
    clickableCursor(this);
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2, metrics.height()};
}

bool LinkButton::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QAbstractButton::event(event);
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor color = OV::accent.resolved(this);
    if (isDown())
        color.setAlphaF(0.6);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(color, 1, Qt::DotLine));
        painter.drawLine(QPointF(1, height() - 0.5), QPointF(width() - 1, height() - 0.5));
    }
}

Spinner::Spinner(int diameter, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_timer(new QTimer(this))
{
    setFixedSize(diameter, diameter);
    m_timer->setInterval(50);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

QSize Spinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

bool Spinner::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(OV::lineSoft.resolved(this), 2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(OV::inkSoft.resolved(this), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(ring, -m_angle * 16, 90 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    m_timer->start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

PaintedBackground *surface(QWidget *parent)
{
    return new PaintedBackground(
        [](QPainter &painter, const QWidget &widget) {
            painter.fillRect(widget.rect(), OV::surface.resolved(&widget));
        },
        parent);
}

} // namespace AccountViewKit
