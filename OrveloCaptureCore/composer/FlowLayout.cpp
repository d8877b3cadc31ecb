#include "composer/FlowLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QWidget>

FlowArrangement arrangeFlow(const QList<QSize> &sizes, std::optional<int> width, int spacing)
{
    const qreal available = width ? qreal(*width) : std::numeric_limits<qreal>::infinity();
    FlowArrangement result;
    result.width = available;
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (const QSize &size : sizes) {
        // The first item of a row stays on it however wide it is.
        if (x > 0 && x + size.width() > available) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.origins.append(QPoint(x, y));
        rowHeight = std::max(rowHeight, size.height());
        x += size.width() + spacing;
    }
    result.height = y + rowHeight;
    return result;
}

FlowLayout::FlowLayout(int spacing, QWidget *parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

QList<QLayoutItem *> FlowLayout::visibleItems() const
{
    QList<QLayoutItem *> items;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            items.append(item);
    }
    return items;
}

FlowArrangement FlowLayout::arrange(std::optional<int> width) const
{
    QList<QSize> sizes;
    for (const QLayoutItem *item : visibleItems())
        sizes.append(item->sizeHint());
    return arrangeFlow(sizes, width, std::max(spacing(), 0));
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = std::max(width - margins.left() - margins.right(), 0);
    return arrange(inner).height + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const
{
    // An open width puts everything on one row; Qt gets that row's finite width, never
    // the infinite width of the arrangement.
    const QList<QLayoutItem *> items = visibleItems();
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : items) {
        const QSize size = item->sizeHint();
        width += size.width();
        height = std::max(height, size.height());
    }
    if (items.size() > 1)
        width += int(items.size() - 1) * std::max(spacing(), 0);
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(),
                 height + margins.top() + margins.bottom());
}

QSize FlowLayout::minimumSize() const
{
    // Items are never shrunk: at a narrow width they overrun rather than widen the flow.
    int height = 0;
    for (const QLayoutItem *item : visibleItems())
        height = std::max(height, item->sizeHint().height());
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const QList<QLayoutItem *> items = visibleItems();
    const FlowArrangement arrangement = arrange(inner.width());
    for (qsizetype i = 0; i < items.size(); ++i) {
        items[i]->setGeometry(
            QRect(inner.topLeft() + arrangement.origins[i], items[i]->sizeHint()));
    }
}
