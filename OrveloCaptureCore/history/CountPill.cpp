#include "history/CountPill.h"

#include "ui/OV.h"
#include "ui/OrveloType.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr qreal horizontalPadding = 6;
constexpr qreal verticalPadding = 1;
constexpr qreal strokeWidth = 1.5;
} // namespace

CountPill::CountPill(int count, QWidget *parent)
    : QWidget(parent), m_count(count), m_font(OrveloType::face(OrveloFace::CutiveMono, 10))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

void CountPill::setCount(int count)
{
    if (count == m_count)
        return;
    m_count = count;
    setAccessibleName(text());
    updateGeometry();
    update();
}

QSize CountPill::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    const qreal width = metrics.horizontalAdvance(text()) + 2 * horizontalPadding;
    const qreal height = metrics.height() + 2 * verticalPadding;
    return QSize(int(std::ceil(std::max(width, height))), int(std::ceil(height)));
}

bool CountPill::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void CountPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = QRectF(rect()).adjusted(strokeWidth / 2, strokeWidth / 2, -strokeWidth / 2,
                                                   -strokeWidth / 2);
    painter.setPen(QPen(OV::lineSoft.resolved(this), strokeWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal radius = outline.height() / 2;
    painter.drawRoundedRect(outline, radius, radius);
    painter.setFont(m_font);
    painter.setPen(OV::inkSoft.resolved(this));
    painter.drawText(rect(), Qt::AlignCenter, text());
}
