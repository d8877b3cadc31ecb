#include "mainwindow/SearchDropdown.h"

#include "ui/Appearance.h"
#include "ui/BrandColor.h"
#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/PaintHelpers.h"
#include "ui/RX.h"
#include "ui/RXIcon.h"

#include <cmath>

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int paddingX = 12;
constexpr int paddingY = 8;
constexpr int iconFrame = 20;
constexpr qreal iconSize = 14;
constexpr int iconGap = 8;
constexpr int lineGap = 2;
constexpr int dividerInset = 8;
constexpr qreal cornerRadius = 8;

RX iconFor(SearchResultItem::Kind kind)
{
    switch (kind) {
    case SearchResultItem::Kind::capture:
        return RX::image;
    case SearchResultItem::Kind::recording:
        return RX::vidicon;
    case SearchResultItem::Kind::tour:
        break;
    }
    return RX::route;
}

int lineHeight(const QFont &font)
{
    return int(std::ceil(QFontMetricsF(font).height()));
}

} // namespace

SearchDropdown::SearchDropdown(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("searchDropdown"));
    setMouseTracking(true);
    clickableCursor(this);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(withOpacity(BrandColor::orveloNavy, 0.18));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
    hide();
}

void SearchDropdown::setItems(QList<SearchResultItem> items, std::optional<int> highlight)
{
    // Rows are compared by id: a new list of the same hits keeps the pointer's row.
    QStringList oldIds;
    for (const SearchResultItem &item : std::as_const(m_items))
        oldIds.append(item.id);
    m_items = std::move(items);
    m_highlight = highlight;
    QStringList newIds;
    for (const SearchResultItem &item : std::as_const(m_items))
        newIds.append(item.id);
    if (oldIds != newIds) {
        m_hovered.reset();
        m_pressed.reset();
    }
    updateGeometry();
    update();
}

int SearchDropdown::rowHeight() const
{
    return paddingY + lineHeight(OrveloType::body()) + lineGap + lineHeight(OrveloType::caption()) +
           paddingY;
}

QRect SearchDropdown::rowRect(int row) const
{
    return {0, row * rowHeight(), width(), rowHeight()};
}

QSize SearchDropdown::sizeHint() const
{
    return {dropdownWidth, int(m_items.size()) * rowHeight()};
}

QRect SearchDropdown::placeFor(const QRect &fieldBounds, int height)
{
    const int right = fieldBounds.x() + fieldBounds.width();
    const int left = std::max(minimumLeft, right - dropdownWidth);
    return {left, fieldBounds.y() + fieldBounds.height() + gapBelowField, dropdownWidth, height};
}

int SearchDropdown::rowAt(const QPoint &point) const
{
    if (!rect().contains(point) || rowHeight() <= 0)
        return -1;
    const int row = point.y() / rowHeight();
    return row < m_items.size() ? row : -1;
}

void SearchDropdown::setHovered(std::optional<int> row)
{
    if (row == m_hovered)
        return;
    m_hovered = row;
    update();
}

void SearchDropdown::mouseMoveEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    setHovered(row >= 0 ? std::optional(row) : std::nullopt);
    event->accept();
}

void SearchDropdown::leaveEvent(QEvent *event)
{
    setHovered(std::nullopt);
    QWidget::leaveEvent(event);
}

void SearchDropdown::mousePressEvent(QMouseEvent *event)
{
    // Consumed even outside the rows, so nothing under the dropdown sees it.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const int row = rowAt(event->position().toPoint());
    m_pressed = row >= 0 ? std::optional(row) : std::nullopt;
}

void SearchDropdown::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    const int pressed = *m_pressed;
    m_pressed.reset();
    // Like a button: the release must land on the row that was pressed.
    if (rowAt(event->position().toPoint()) == pressed)
        Q_EMIT rowClicked(pressed);
}

bool SearchDropdown::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    // Wheel and double clicks stop here too; the content under the list keeps still.
    if (event->type() == QEvent::Wheel || event->type() == QEvent::MouseButtonDblClick) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void SearchDropdown::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Appearance appearance = appearanceOf(this);
    const QPalette palette = paletteFor(appearance);

    const QRectF bounds = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(shape, palette.color(QPalette::Window));

    painter.save();
    painter.setClipPath(shape);
    const QFont titleFont = OrveloType::body();
    const QFont subtitleFont = OrveloType::caption();
    const int titleHeight = lineHeight(titleFont);
    const int subtitleHeight = lineHeight(subtitleFont);
    const QColor divider = palette.color(QPalette::Mid);
    for (int row = 0; row < m_items.size(); ++row) {
        const SearchResultItem &item = m_items[row];
        const QRect cell = rowRect(row);
        if (m_highlight == row)
            painter.fillRect(cell, withOpacity(BrandColor::orveloIce, 0.7));
        else
            painter.fillRect(cell, withOpacity(palette.color(QPalette::Base), 0.01));
        if (m_hovered == row)
            painter.fillRect(cell, withOpacity(BrandColor::orveloIce, 0.5));

        const QRect inner = cell.adjusted(paddingX, paddingY, -paddingX, -paddingY);
        const QRectF icon(inner.x(), inner.y(), iconFrame, inner.height());
        RXIcon::paintGlyph(painter, icon, iconFor(item.kind).rawValue(), iconSize,
                           OV::inkSoft.resolved(appearance));
        const int textLeft = inner.x() + iconFrame + iconGap;
        const int textWidth = inner.right() + 1 - textLeft;
        const int textTop =
            inner.y() + (inner.height() - titleHeight - lineGap - subtitleHeight) / 2;
        painter.setFont(titleFont);
        painter.setPen(palette.color(QPalette::WindowText));
        painter.drawText(QRect(textLeft, textTop, textWidth, titleHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(titleFont).elidedText(item.title, Qt::ElideRight, textWidth));
        painter.setFont(subtitleFont);
        painter.setPen(palette.color(QPalette::PlaceholderText));
        painter.drawText(
            QRect(textLeft, textTop + titleHeight + lineGap, textWidth, subtitleHeight),
            Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(subtitleFont).elidedText(item.subtitle, Qt::ElideRight, textWidth));

        if (item.id != m_items.last().id) {
            const qreal y = cell.bottom() + 0.5;
            painter.setPen(QPen(divider, 1));
            painter.drawLine(QPointF(dividerInset, y), QPointF(width() - dividerInset, y));
        }
    }
    painter.restore();

    painter.setPen(QPen(BrandColor::orveloHairline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}
