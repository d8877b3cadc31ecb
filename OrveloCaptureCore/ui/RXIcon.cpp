#include "ui/RXIcon.h"

#include "ui/OV.h"
#include "ui/OrveloType.h"

#include <QFontMetricsF>
#include <QPainter>

RXIcon::RXIcon(RX icon, qreal size, std::optional<OVDynamicColor> color, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(color)
{
    setFont(OrveloType::face(OrveloFace::RemixIcon, size));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refreshPalette();
}

void RXIcon::setIcon(RX icon)
{
    m_icon = icon;
    update();
}

QColor RXIcon::currentColor() const
{
    return m_color.value_or(OV::ink).resolved(this);
}

QSize RXIcon::sizeHint() const
{
    return glyphSize(m_icon.rawValue(), m_size).toSize();
}

void RXIcon::paintGlyph(QPainter &painter, const QRectF &rect, const QString &text, qreal size,
                        const QColor &color)
{
    painter.save();
    painter.setFont(OrveloType::face(OrveloFace::RemixIcon, size));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

QSizeF RXIcon::glyphSize(const QString &text, qreal size)
{
    const QFontMetricsF metrics(OrveloType::face(OrveloFace::RemixIcon, size));
    return {std::ceil(metrics.horizontalAdvance(text)), std::ceil(metrics.height())};
}

bool RXIcon::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        refreshPalette();
    return QWidget::event(event);
}

void RXIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintGlyph(painter, rect(), m_icon.rawValue(), m_size, currentColor());
}

void RXIcon::refreshPalette()
{
    // Only the roles set here are pinned; the others keep following the parent.
    QPalette p;
    p.setColor(QPalette::WindowText, currentColor());
    setPalette(p);
    update();
}
