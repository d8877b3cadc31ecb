#pragma once

#include <QList>
#include <QWidget>

// Cards in as many columns of at least 200 points as fit, 12 points apart both ways;
// the columns share the width evenly. Cards take their height from their width
// (heightForWidth); a row is as tall as its tallest card.
class GalleryCardGrid : public QWidget
{
    Q_OBJECT
public:
    static constexpr int minimumColumnWidth = 200;
    static constexpr int spacing = 12;

    explicit GalleryCardGrid(QWidget *parent = nullptr);

    // Takes ownership of the cards, in reading order.
    void setCards(const QList<QWidget *> &cards);
    const QList<QWidget *> &cards() const { return m_cards; }

    static int columnCount(int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Lays the cards out for `width` (when `place`) and answers the height they take.
    int arrange(int width, bool place) const;

    QList<QWidget *> m_cards;
};
