#pragma once

#include "history/CaptureGalleryActions.h"
#include "history/CaptureHistoryEntry.h"

#include <optional>

#include <QDate>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>

class CaptureHistory;
class GalleryCard;
class GalleryGroupView;
class QMessageBox;

// The screenshot gallery of the main window's screenshot section: "Recent" holds the
// captures not annotated yet and "Saved" the annotated ones, each showing its 12
// newest as cards in date sections, with the full count and a link to the Screenshots
// folder. Cards open the inline editor, copy the image as PNG, reveal the document in
// the file manager and delete after a confirmation. It follows the capture history:
// every change of its entries rebuilds the groups.
class CaptureGalleryView : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int cardsPerGroup = 12;

    static inline const QString deleteTitle = QStringLiteral("Delete this screenshot?");
    static inline const QString deleteMessage = QStringLiteral(
        "This removes the screenshot from your captures. This can\u2019t be undone.");

    CaptureGalleryView(CaptureHistory &history, CaptureGalleryActions actions,
                       QWidget *parent = nullptr);
    ~CaptureGalleryView() override;

    // The history's entries not annotated, and annotated, newest first.
    QList<CaptureHistoryEntry> recent() const;
    QList<CaptureHistoryEntry> saved() const;

    GalleryGroupView *recentGroup() const { return m_recent; }
    GalleryGroupView *savedGroup() const { return m_saved; }
    // Every card shown, "Recent" first, in reading order.
    QList<GalleryCard *> cards() const;

    std::optional<QUuid> hoveredID() const { return m_hoveredID; }
    void setHoveredID(std::optional<QUuid> id);

    // The card actions.
    void openEditor(const CaptureHistoryEntry &entry);
    // The cached full image as PNG on the clipboard; nothing changes when it cannot be
    // read or encoded.
    void copy(const CaptureHistoryEntry &entry);
    void reveal(const CaptureHistoryEntry &entry);
    // Asks for confirmation; only "Delete" removes the files.
    void askToDelete(const CaptureHistoryEntry &entry);

    std::optional<CaptureHistoryEntry> pendingDelete() const { return m_pendingDelete; }
    // The confirmation on screen, while a delete is pending.
    QMessageBox *deleteAlert() const;

private:
    void rebuild();
    QWidget *makeCard(const CaptureHistoryEntry &entry, int bucket);
    void alertFinished(bool confirmed);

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
    GalleryGroupView *m_recent;
    GalleryGroupView *m_saved;
    std::optional<QUuid> m_hoveredID;
    std::optional<CaptureHistoryEntry> m_pendingDelete;
    QPointer<QMessageBox> m_alert;
};
