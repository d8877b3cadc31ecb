#include "history/GalleryCardGrid.h"

#include <algorithm>

GalleryCardGrid::GalleryCardGrid(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void GalleryCardGrid::setCards(const QList<QWidget *> &cards)
{
    qDeleteAll(m_cards);
    m_cards = cards;
    for (QWidget *card : std::as_const(m_cards)) {
        card->setParent(this);
        card->show();
    }
    arrange(width(), true);
    updateGeometry();
}

int GalleryCardGrid::columnCount(int width)
{
    return std::max(1, (width + spacing) / (minimumColumnWidth + spacing));
}

int GalleryCardGrid::arrange(int width, bool place) const
{
    if (m_cards.isEmpty())
        return 0;
    const int columns = columnCount(width);
    const int cardWidth = std::max(1, (width - spacing * (columns - 1)) / columns);
    int y = 0;
    for (qsizetype rowStart = 0; rowStart < m_cards.size(); rowStart += columns) {
        int rowHeight = 0;
        for (qsizetype i = rowStart; i < std::min(rowStart + columns, m_cards.size()); ++i)
            rowHeight = std::max(rowHeight, m_cards[i]->heightForWidth(cardWidth));
        if (place) {
            for (qsizetype i = rowStart; i < std::min(rowStart + columns, m_cards.size()); ++i) {
                const int column = int(i - rowStart);
                m_cards[i]->setGeometry(column * (cardWidth + spacing), y, cardWidth,
                                        m_cards[i]->heightForWidth(cardWidth));
            }
        }
        y += rowHeight + spacing;
    }
    return y - spacing;
}

int GalleryCardGrid::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize GalleryCardGrid::sizeHint() const
{
    const int width = 2 * minimumColumnWidth + spacing;
    return {width, heightForWidth(width)};
}

QSize GalleryCardGrid::minimumSizeHint() const
{
    return {minimumColumnWidth, 0};
}

void GalleryCardGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(width(), true);
}
