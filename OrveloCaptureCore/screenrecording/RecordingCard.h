#pragma once

#include "history/GalleryCardBase.h"
#include "history/GalleryDateBucket.h"
#include "recording/RecordingHistoryEntry.h"

#include <functional>

#include <QList>
#include <QWidget>

class QAbstractButton;
class QMenu;
class QMimeData;
class ThumbnailTile;

// One recording in the recordings gallery: its thumbnail with a play button, the
// trimmed or untrimmed badge, the duration and the file type, and below it a short
// title and the time. While hovered (the gallery decides which card is) it shows a sky
// border, the trim, reveal and delete chips at the top right and, in place of the type,
// a handle that drags the recording file out. A click trims when the card can trim and
// plays otherwise; the context menu offers the same actions. The card keeps no state of
// its own: everything goes through the actions it is given.
class RecordingCard : public GalleryCardBase
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> onPlay;
        std::function<void()> onReveal;
        // Empty for recordings that cannot be trimmed: no chip, no menu item.
        std::function<void()> onTrim;
        std::function<void()> onDelete;
    };
    // By default a QDrag offering a copy; tests replace it.
    using DragRunner = GalleryCardParts::DragRunner;

    RecordingCard(const RecordingHistoryEntry &entry, GalleryDateBucket bucket, Actions actions,
                  QWidget *parent = nullptr);
    ~RecordingCard() override;

    const RecordingHistoryEntry &entry() const { return m_entry; }
    GalleryDateBucket bucket() const { return m_bucket; }
    QString title() const;
    QString timeText() const;
    bool canTrim() const { return bool(m_actions.onTrim); }

    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);

    void setDragRunner(DragRunner runner) { m_runDrag = std::move(runner); }
    // "Trim…" (when the card can trim), "Play", "Reveal in file manager", a separator,
    // "Delete".
    QMenu *makeContextMenu(QWidget *parent) override;

    // Parts, for the gallery's tests.
    ThumbnailTile *tile() const { return m_tile; }
    QAbstractButton *playButton() const { return m_play; }
    // The badge's symbol: "✂" when trimmed, "●" otherwise.
    QString badgeGlyph() const;
    QColor badgeColor() const;
    // Nothing when the recording has no duration to show.
    QWidget *durationPill() const { return m_duration; }
    QString durationText() const;
    QWidget *typePill() const { return m_typePill; }
    QString typeText() const;
    QWidget *dragHandle() const { return m_dragHandle; }
    QWidget *titleLine() const { return m_titleLine; }
    // Trim (when the card can trim), reveal and delete, left to right.
    const QList<QAbstractButton *> &chips() const { return m_chips; }
    QColor borderColor() const;

    // What the drag offers: the recording file by its URL, never its bytes, so a long
    // recording is not read into memory; nothing when the file is gone.
    static QMimeData *dragData(const QString &mediaPath);

protected:
    void clicked() override;
    void layoutParts() override;

private:
    void startDrag();

    RecordingHistoryEntry m_entry;
    GalleryDateBucket m_bucket;
    Actions m_actions;
    bool m_hovered = false;
    DragRunner m_runDrag;

    ThumbnailTile *m_tile = nullptr;
    QAbstractButton *m_play = nullptr;
    GalleryCardParts::FlagBadge *m_flag = nullptr;
    QWidget *m_chipRow = nullptr;
    QList<QAbstractButton *> m_chips;
    GalleryCardParts::Tag *m_duration = nullptr;
    GalleryCardParts::Tag *m_typePill = nullptr;
    QWidget *m_dragHandle = nullptr;
    GalleryCardParts::TextLine *m_titleLine = nullptr;
    GalleryCardParts::TextLine *m_timeLine = nullptr;
    QWidget *m_frame = nullptr;
};
