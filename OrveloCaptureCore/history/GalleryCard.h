#pragma once

#include "history/CaptureHistoryEntry.h"
#include "history/GalleryCardBase.h"
#include "history/GalleryDateBucket.h"

#include <QWidget>

#include <functional>

class QAbstractButton;
class QMenu;
class QMimeData;
class ThumbnailTile;

// One screenshot in the main window's gallery: its thumbnail with the re-editable
// badge and type tags, and below it a title made from the document's name and the
// capture time. While hovered (the gallery decides which card is), it shows a sky
// border, the reveal, copy and delete chips at the top right and, in place of the type
// label, a handle that drags the flattened image out as a PNG file. A single click
// opens the editor; the context menu offers the same actions.
class GalleryCard : public GalleryCardBase
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> onOpenEditor;
        std::function<void()> onCopy;
        std::function<void()> onReveal;
        std::function<void()> onDelete;
    };
    // Starts the drag of `data` with `preview` under the pointer. By default a QDrag
    // offering a copy; tests replace it.
    using DragRunner = GalleryCardParts::DragRunner;

    static constexpr int cornerRadius = GalleryCardParts::cornerRadius;

    GalleryCard(const CaptureHistoryEntry &entry, GalleryDateBucket bucket, Actions actions,
                QWidget *parent = nullptr);
    ~GalleryCard() override;

    // "Screenshot", "Screen Recording" or "Recording" for names that carry one of those
    // words, a separator and a date; the name unchanged otherwise. Shared by the
    // recording card.
    static QString titleFor(const QString &name);

    const CaptureHistoryEntry &entry() const { return m_entry; }
    GalleryDateBucket bucket() const { return m_bucket; }
    QString title() const;
    QString timeText() const;

    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);

    void setDragRunner(DragRunner runner) { m_runDrag = std::move(runner); }
    // "Annotate", "Copy", "Reveal in file manager", a separator, "Delete".
    QMenu *makeContextMenu(QWidget *parent) override;

    // Parts, for the gallery's tests.
    ThumbnailTile *tile() const { return m_tile; }
    QWidget *flagBadge() const { return m_flag; }
    QWidget *typeTag() const { return m_typeTag; }
    QWidget *typeLabel() const { return m_typeLabel; }
    QWidget *dragHandle() const { return m_dragHandle; }
    QWidget *titleLine() const { return m_titleLine; }
    // Reveal, copy and delete, left to right.
    const QList<QAbstractButton *> &chips() const { return m_chips; }
    QColor borderColor() const;

    // The drag's picture: the thumbnail filling 150 × 94 with rounded corners, or the
    // handle's chip when the thumbnail cannot be read.
    static QImage dragPreview(const QString &thumbnailPath);
    // What the drag offers: the cached full-size PNG file; nothing when it is missing.
    static QMimeData *dragData(const QString &fullImagePath);

protected:
    void clicked() override;
    void layoutParts() override;

private:
    void startDrag();

    CaptureHistoryEntry m_entry;
    GalleryDateBucket m_bucket;
    Actions m_actions;
    bool m_hovered = false;
    DragRunner m_runDrag;

    ThumbnailTile *m_tile = nullptr;
    QWidget *m_flag = nullptr;
    QWidget *m_chipRow = nullptr;
    QList<QAbstractButton *> m_chips;
    QWidget *m_typeTag = nullptr;
    QWidget *m_typeLabel = nullptr;
    QWidget *m_dragHandle = nullptr;
    GalleryCardParts::TextLine *m_titleLine = nullptr;
    GalleryCardParts::TextLine *m_timeLine = nullptr;
    QWidget *m_frame = nullptr;
};
