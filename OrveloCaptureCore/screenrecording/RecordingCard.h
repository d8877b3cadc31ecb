#pragma once

#include "history/GalleryCardBase.h"
#include "recording/RecordingHistoryEntry.h"

#include <functional>

class QAbstractButton;

// One recording in the recordings gallery: its thumbnail with a play button, the
// trimmed or untrimmed badge, the duration and the file type, and below it a short
// title and the time. While hovered it shows the trim, reveal and delete chips and a
// handle that drags the recording file out. A click trims when the card can trim and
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

    RecordingCard(const RecordingHistoryEntry &entry, GalleryDateBucket bucket, Actions actions,
                  QWidget *parent = nullptr);
    ~RecordingCard() override;

    const RecordingHistoryEntry &entry() const { return m_entry; }
    bool canTrim() const { return bool(m_actions.onTrim); }

    QAbstractButton *playButton() const { return m_play; }
    // The badge's symbol: "✂" when trimmed, "●" otherwise.
    QString badgeGlyph() const;
    QColor badgeColor() const;
    // Nothing when the recording has no duration to show.
    QWidget *durationPill() const { return cornerPill(); }
    QString durationText() const;

protected:
    void clicked() override;
    // "Trim…" (when the card can trim), "Play", "Reveal in file manager", a separator,
    // "Delete".
    QList<MenuItem> menuItems() const override;
    void hoverShown(bool hovered) override;
    void layoutOwnParts(int areaHeight) override;

private:
    RecordingHistoryEntry m_entry;
    Actions m_actions;
    QAbstractButton *m_play = nullptr;
};
