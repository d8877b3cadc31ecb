#include "history/CaptureGalleryView.h"

#include "history/CaptureHistory.h"

CaptureGalleryView::CaptureGalleryView(CaptureHistory &history, CaptureGalleryActions actions,
                                       QWidget *parent)
    : EntryGalleryView(
          QStringLiteral("captureGallery"),
          {QStringLiteral("Fresh captures \u2014 not annotated yet. Click to open in the editor."),
           QStringLiteral("No new captures. Use the buttons above to take one."),
           QStringLiteral("Annotated and saved. Click to re-open."),
           QStringLiteral("Nothing saved yet \u2014 annotate a capture and it lands here."),
           deleteTitle, deleteMessage},
          parent),
      m_history(history), m_actions(std::move(actions))
{
    connect(&m_history, &CaptureHistory::entriesChanged, this, &CaptureGalleryView::rebuild);
    rebuild();
}

CaptureGalleryView::~CaptureGalleryView() = default;

QList<CaptureHistoryEntry> CaptureGalleryView::entries() const
{
    return m_history.entries();
}

bool CaptureGalleryView::Shown::operator==(const Shown &other) const
{
    const auto same = [](const CaptureHistoryEntry &a, const CaptureHistoryEntry &b) {
        return a.id == b.id && a.previewVersion == b.previewVersion && a.filePath == b.filePath &&
               a.timestamp == b.timestamp && a.sourceDescription == b.sourceDescription &&
               a.isAnnotated == b.isAnnotated && a.isNew == b.isNew &&
               a.thumbnailPath == b.thumbnailPath && a.fullImagePath == b.fullImagePath;
    };
    return day == other.day && recentTotal == other.recentTotal && savedTotal == other.savedTotal &&
           std::equal(entries.cbegin(), entries.cend(), other.entries.cbegin(),
                      other.entries.cend(), same);
}

void CaptureGalleryView::rebuild()
{
    const QList<CaptureHistoryEntry> recentItems = recent();
    const QList<CaptureHistoryEntry> savedItems = saved();
    Shown shown{QDate::currentDate(), int(recentItems.size()), int(savedItems.size()),
                recentItems.mid(0, cardsPerGroup) + savedItems.mid(0, cardsPerGroup)};
    // The cards on screen get their derived images first.
    QStringList onScreen;
    for (const CaptureHistoryEntry &entry : std::as_const(shown.entries))
        onScreen.append(entry.filePath);
    m_history.prioritizeDerivedImages(onScreen);
    // A change elsewhere in the history (a card not shown rebuilt in the background)
    // leaves the cards, and the one under the pointer, as they are.
    if (m_shown && *m_shown == shown)
        return;
    m_shown = std::move(shown);
    showEntries(recentItems, savedItems);
}

GalleryCard *CaptureGalleryView::newCard(const CaptureHistoryEntry &entry, GalleryDateBucket bucket)
{
    GalleryCard::Actions actions;
    actions.onOpenEditor = [this, entry] { openEditor(entry); };
    actions.onCopy = [this, entry] { copy(entry); };
    actions.onReveal = [this, entry] { reveal(entry); };
    actions.onDelete = [this, entry] { askToDelete(entry); };
    return new GalleryCard(entry, bucket, std::move(actions));
}

void CaptureGalleryView::openFolder()
{
    m_actions.open(m_history.currentDirectory());
}

void CaptureGalleryView::openEditor(const CaptureHistoryEntry &entry)
{
    if (m_actions.openInlineEditor)
        m_actions.openInlineEditor(entry);
}

void CaptureGalleryView::copy(const CaptureHistoryEntry &entry)
{
    const CaptureGalleryActions actions = m_actions;
    CaptureGalleryActions::withFullImage(entry, this,
                                         [actions](const QImage &image) { actions.copy(image); });
}

void CaptureGalleryView::reveal(const CaptureHistoryEntry &entry)
{
    m_actions.reveal(entry.filePath);
}

void CaptureGalleryView::remove(const CaptureHistoryEntry &entry)
{
    CaptureGalleryActions::removeCurrent(m_history, entry);
}
