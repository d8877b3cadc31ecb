#pragma once

#include "history/CaptureGalleryActions.h"
#include "history/CaptureHistoryEntry.h"
#include "history/GalleryCard.h"
#include "history/GalleryView.h"

#include <optional>

#include <QDate>
#include <QList>
#include <QUuid>

class CaptureHistory;

// The screenshot gallery of the main window's screenshot section: "Recent" holds the
// captures not annotated yet and "Saved" the annotated ones, each showing its 12
// newest as cards in date sections, with the full count and a link to the Screenshots
// folder. Cards open the inline editor, copy the image as PNG, reveal the document in
// the file manager and delete after a confirmation. It follows the capture history:
// every change of its entries rebuilds the groups.
class CaptureGalleryView : public EntryGalleryView<CaptureHistoryEntry, GalleryCard, QUuid>
{
    Q_OBJECT
public:
    static inline const QString deleteTitle = QStringLiteral("Delete this screenshot?");
    static inline const QString deleteMessage = QStringLiteral(
        "This removes the screenshot from your captures. This can\u2019t be undone.");

    CaptureGalleryView(CaptureHistory &history, CaptureGalleryActions actions,
                       QWidget *parent = nullptr);
    ~CaptureGalleryView() override;

    std::optional<QUuid> hoveredID() const { return hoveredKey(); }
    void setHoveredID(std::optional<QUuid> id) { setHoveredKey(id); }

    // The card actions.
    void openEditor(const CaptureHistoryEntry &entry);
    // The cached full image as PNG on the clipboard; nothing changes when it cannot be
    // read or encoded.
    void copy(const CaptureHistoryEntry &entry);
    void reveal(const CaptureHistoryEntry &entry);

    std::optional<CaptureHistoryEntry> pendingDelete() const { return pendingEntry(); }

protected:
    QList<CaptureHistoryEntry> entries() const override;
    bool isSaved(const CaptureHistoryEntry &entry) const override { return entry.isAnnotated; }
    QUuid keyOf(const CaptureHistoryEntry &entry) const override { return entry.id; }
    GalleryCard *newCard(const CaptureHistoryEntry &entry, GalleryDateBucket bucket) override;
    // The entry as the history lists it now: a reload since the card was drawn renewed
    // its id, and a document no longer listed is left alone.
    void remove(const CaptureHistoryEntry &entry) override;
    void openFolder() override;

private:
    void rebuild();

    // What the cards were last built from.
    struct Shown
    {
        QDate day;
        int recentTotal = 0;
        int savedTotal = 0;
        QList<CaptureHistoryEntry> entries;
        bool operator==(const Shown &other) const;
    };

    CaptureHistory &m_history;
    CaptureGalleryActions m_actions;
    std::optional<Shown> m_shown;
};
