#pragma once

#include "history/GalleryCardParts.h"

#include <QSize>
#include <QWidget>

class QMenu;
class ThumbnailTile;

// What the screenshot and recording cards share as widgets: a thumbnail area over two
// caption lines, taking its height from its width; the card's surface; reports of the
// pointer coming and going (the gallery decides which card is hovered); the single-click
// rule; and the context menu. A card makes its parts, hands the tile and caption lines
// over, lays its parts out and says what a click and the menu do.
class GalleryCardBase : public QWidget
{
    Q_OBJECT
public:
    // The card's actions as a menu, owned by `parent`.
    virtual QMenu *makeContextMenu(QWidget *parent) = 0;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The pointer came onto the card (true) or left it (false).
    void hoverChanged(bool entered);

protected:
    explicit GalleryCardBase(QWidget *parent);

    // The parts that size the card; call once they exist.
    void setSizingParts(ThumbnailTile *tile, GalleryCardParts::TextLine *title,
                        GalleryCardParts::TextLine *time);
    int thumbnailHeight() const;

    // A single click on the card.
    virtual void clicked() = 0;
    // Places the parts for the card's present size.
    virtual void layoutParts() = 0;

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    ThumbnailTile *m_sizingTile = nullptr;
    GalleryCardParts::TextLine *m_sizingTitle = nullptr;
    GalleryCardParts::TextLine *m_sizingTime = nullptr;
    GalleryCardParts::ClickRules m_clicks;
};
