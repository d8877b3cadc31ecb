#include "composer/ComposerStatusBadge.h"

#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/PaintHelpers.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal dotSize = 7;
constexpr qreal dotTextSpacing = 5;
constexpr qreal horizontalPadding = 8;
constexpr qreal verticalPadding = 3;
constexpr qreal fillOpacity = 0.12;
constexpr qreal strokeOpacity = 0.3;

} // namespace

ComposerStatusBadge::ComposerStatusBadge(OVDynamicColor color, const QString &text,
                                         const QString &help, QWidget *parent)
    : QWidget(parent), m_color(color), m_font(OrveloType::face(OrveloFace::PoppinsSemiBold, 11))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setContent(color, text, help);
}

void ComposerStatusBadge::setContent(OVDynamicColor color, const QString &text, const QString &help)
{
    const bool resized = text != m_text;
    m_color = color;
    m_text = text;
    setToolTip(help);
    setAccessibleName(text);
    if (resized)
        updateGeometry();
    update();
}

QSize ComposerStatusBadge::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    const qreal width = horizontalPadding + dotSize + dotTextSpacing +
                        metrics.horizontalAdvance(m_text) + horizontalPadding;
    const qreal height = verticalPadding + std::max(dotSize, metrics.height()) + verticalPadding;
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

bool ComposerStatusBadge::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void ComposerStatusBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color.resolved(this);

    paintCapsule(painter, rect(), withOpacity(color, fillOpacity), withOpacity(color, strokeOpacity));

    const QRectF content = QRectF(rect()).marginsRemoved(
        QMarginsF(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding));
    const QRectF dot(content.left(), content.center().y() - dotSize / 2, dotSize, dotSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(dot);

    painter.setFont(m_font);
    painter.setPen(OV::inkSoft.resolved(this));
    const QRectF textRect(dot.right() + dotTextSpacing, content.top(),
                          content.right() - dot.right() - dotTextSpacing, content.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, m_text);
}
