#include "tours/SOPFilterChip.h"

#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal symbolSize = 11;
constexpr qreal chevronSize = 8;
constexpr qreal textSize = 12;
constexpr qreal spacing = 5;
constexpr qreal paddingX = 9;
constexpr qreal paddingY = 5;
constexpr qreal radius = 7;
constexpr qreal borderWidth = 1.5;

QFont titleFont()
{
    return OrveloType::poppins(textSize, QFont::Normal);
}

} // namespace

SOPFilterChip::SOPFilterChip(QString title, SystemSymbol symbol, QWidget *parent)
    : QWidget(parent), m_title(std::move(title)), m_symbol(symbol), m_menu(new QMenu(this))
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_title);
}

QString SOPFilterChip::titleFor(const QString &title, int count)
{
    if (count < 1)
        return title;
    return title + QStringLiteral(" (") + QString::number(count) + u')';
}

void SOPFilterChip::setCount(int count)
{
    if (count == m_count)
        return;
    m_count = count;
    updateGeometry();
    update();
}

QSize SOPFilterChip::sizeHint() const
{
    const QSizeF symbol = RXIcon::glyphSize(systemSymbolText(m_symbol), symbolSize);
    const QSizeF chevron =
        RXIcon::glyphSize(systemSymbolText(SystemSymbol::chevronDown), chevronSize);
    const QFontMetricsF metrics(titleFont());
    const qreal width = symbol.width() + spacing + std::ceil(metrics.horizontalAdvance(text())) +
                        spacing + chevron.width() + 2 * paddingX;
    const qreal height =
        std::max({symbol.height(), chevron.height(), metrics.height()}) + 2 * paddingY;
    return QSizeF(width, height).toSize();
}

void SOPFilterChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor sky = OV::sky.resolved(this);
    const QColor ink = OV::ink.resolved(this);
    QColor fill = OV::surface.resolved(this);
    QColor border = OV::lineSoft.resolved(this);
    if (isHighlighted()) {
        fill = sky;
        fill.setAlphaF(0.12);
        border = sky;
    }
    const QRectF frame = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2,
                                                 -borderWidth / 2);
    QPainterPath shape;
    shape.addRoundedRect(frame, radius, radius);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(border, borderWidth));
    painter.drawPath(shape);

    const QString symbolText = systemSymbolText(m_symbol);
    const QString chevronText = systemSymbolText(SystemSymbol::chevronDown);
    const QSizeF symbol = RXIcon::glyphSize(symbolText, symbolSize);
    const QSizeF chevron = RXIcon::glyphSize(chevronText, chevronSize);
    const QFontMetricsF metrics(titleFont());
    const qreal textWidth = std::ceil(metrics.horizontalAdvance(text()));
    qreal x = paddingX;
    RXIcon::paintGlyph(painter, QRectF(x, 0, symbol.width(), height()), symbolText, symbolSize,
                       ink);
    x += symbol.width() + spacing;
    painter.setFont(titleFont());
    painter.setPen(ink);
    painter.drawText(QRectF(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += textWidth + spacing;
    RXIcon::paintGlyph(painter, QRectF(x, 0, chevron.width(), height()), chevronText, chevronSize,
                       ink);
}

void SOPFilterChip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_menu->actions().isEmpty())
        return QWidget::mousePressEvent(event);
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}
