#pragma once

#include "history/GalleryCardParts.h"
#include "history/GalleryDateBucket.h"

#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QSize>
#include <QUuid>
#include <QWidget>

class QAbstractButton;
class QMenu;
class QMimeData;
class ThumbnailTile;

// A card of the screenshot and recording galleries: a thumbnail area over two caption
// lines (a short title and the time), taking its height from its width. On the
// thumbnail: the state badge at the top left, the action chips at the top right (shown
// while hovered), an optional pill at the bottom left and the type pill at the bottom
// right, which a drag-out handle replaces while hovered. The gallery decides which card
// is hovered; the card reports the pointer coming and going. A kind of card gives its
// parts (`Parts`), what a click does, its menu and the file a drag offers.
class GalleryCardBase : public QWidget
{
    Q_OBJECT
public:
    // Starts the drag of `data` with `preview` under the pointer. By default a QDrag
    // offering a copy; tests replace it.
    using DragRunner = GalleryCardParts::DragRunner;
    using Action = std::function<void()>;

    static constexpr int cornerRadius = GalleryCardParts::cornerRadius;

    ~GalleryCardBase() override;

    // "Screenshot", "Screen Recording" or "Recording" for names that carry one of those
    // words, a separator and a date; the name unchanged otherwise.
    static QString titleFor(const QString &name);
    // What a drag offers: the file by its URL, never its bytes; nothing when it is gone.
    static QMimeData *dragData(const QString &path);

    GalleryDateBucket bucket() const { return m_bucket; }
    QString title() const;
    QString timeText() const;

    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);
    QColor borderColor() const;

    void setDragRunner(DragRunner runner) { m_runDrag = std::move(runner); }
    // The card's menu items (a separator where an item has no text), owned by `parent`.
    // An item does nothing once the card is gone.
    QMenu *makeContextMenu(QWidget *parent);

    // Parts, for the galleries' tests.
    ThumbnailTile *tile() const { return m_tile; }
    QWidget *dragHandle() const { return m_dragHandle; }
    QWidget *titleLine() const { return m_titleLine; }
    // The pill the handle replaces while hovered.
    QWidget *typePill() const { return m_typePill; }
    QString typeText() const;
    // Left to right.
    const QList<QAbstractButton *> &chips() const { return m_chips; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The pointer came onto the card (true) or left it (false).
    void hoverChanged(bool entered);

protected:
    struct ChipAction
    {
        RX icon;
        QString tooltip;
        Action action;
    };
    struct MenuItem
    {
        QString text;
        Action action;
    };
    struct Pill
    {
        QString text;
        GalleryCardParts::Tag::Look look;
    };
    struct Parts
    {
        // The file's name: the card's accessible name, its title's source and tooltip.
        QString name;
        QDateTime timestamp;
        QString thumbnailPath;
        QUuid previewVersion;
        RX placeholderIcon = RX::image2;
        int placeholderSize = 30;
        // The state badge at the top left.
        QString badgeGlyph;
        OVDynamicColor badgeTint{QColor(Qt::white)};
        QString badgeTooltip;
        // Left to right; shown while hovered.
        QList<ChipAction> chips;
        // At the bottom left, always shown.
        std::optional<Pill> cornerPill;
        // At the bottom right, where the drag handle shows while hovered.
        QString typeText;
        QString dragTooltip;
        // The file a drag offers; its picture comes from the thumbnail.
        QString dragFile;
    };

    GalleryCardBase(GalleryDateBucket bucket, QWidget *parent);
    // Makes the parts; call once from the card's constructor.
    void build(const Parts &parts);

    GalleryCardParts::FlagBadge *badge() const { return m_flag; }
    GalleryCardParts::Tag *cornerPill() const { return m_cornerPill; }
    int thumbnailHeight() const;

    // A single click on the card.
    virtual void clicked() = 0;
    virtual QList<MenuItem> menuItems() const = 0;
    // The hover just changed; for parts of the card's own.
    virtual void hoverShown(bool) {}
    // Places parts of the card's own over the thumbnail area.
    virtual void layoutOwnParts(int) {}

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
    void layoutParts();
    void startDrag();

    GalleryDateBucket m_bucket;
    bool m_hovered = false;
    DragRunner m_runDrag;
    QString m_dragFile;
    QString m_thumbnailPath;

    ThumbnailTile *m_tile = nullptr;
    GalleryCardParts::FlagBadge *m_flag = nullptr;
    QWidget *m_chipRow = nullptr;
    QList<QAbstractButton *> m_chips;
    GalleryCardParts::Tag *m_cornerPill = nullptr;
    GalleryCardParts::Tag *m_typePill = nullptr;
    QWidget *m_dragHandle = nullptr;
    GalleryCardParts::TextLine *m_titleLine = nullptr;
    GalleryCardParts::TextLine *m_timeLine = nullptr;
    QWidget *m_frame = nullptr;
    GalleryCardParts::ClickRules m_clicks;
};
