#include "history/CaptureGalleryView.h"

#include "history/CaptureHistory.h"
#include "history/GalleryCard.h"
#include "history/GalleryCardGrid.h"
#include "history/GalleryDateBucket.h"
#include "history/GalleryGroupView.h"
#include "ui/OV.h"

#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

constexpr int contentPadding = 16;
constexpr int groupSpacing = 14;

// The scrolled content on the section's surface colour.
class GalleryContent : public QWidget
{
public:
    explicit GalleryContent(QWidget *parent) : QWidget(parent) {}

protected:
    bool event(QEvent *event) override
    {
        if (isAppearanceRefreshEvent(event))
            update();
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), OV::surface.resolved(this));
    }
};

QList<CaptureHistoryEntry> withAnnotation(const QList<CaptureHistoryEntry> &entries, bool annotated)
{
    QList<CaptureHistoryEntry> chosen;
    for (const CaptureHistoryEntry &entry : entries) {
        if (entry.isAnnotated == annotated)
            chosen.append(entry);
    }
    return chosen;
}

} // namespace

CaptureGalleryView::CaptureGalleryView(CaptureHistory &history, CaptureGalleryActions actions,
                                       QWidget *parent)
    : QScrollArea(parent), m_history(history), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("captureGallery"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *content = new GalleryContent(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(contentPadding, contentPadding, contentPadding, contentPadding);
    column->setSpacing(groupSpacing);
    m_recent = new GalleryGroupView(
        QStringLiteral("Recent"),
        QStringLiteral("Fresh captures \u2014 not annotated yet. Click to open in the editor."),
        QStringLiteral("No new captures. Use the buttons above to take one."), content);
    m_saved = new GalleryGroupView(
        QStringLiteral("Saved"), QStringLiteral("Annotated and saved. Click to re-open."),
        QStringLiteral("Nothing saved yet \u2014 annotate a capture and it lands here."), content);
    column->addWidget(m_recent);
    column->addWidget(m_saved);
    column->addStretch(1);
    setWidget(content);

    // Both groups open the one Screenshots folder.
    for (GalleryGroupView *group : {m_recent, m_saved}) {
        connect(group, &GalleryGroupView::viewAllClicked, this,
                [this] { m_actions.open(m_history.currentDirectory()); });
    }
    connect(&m_history, &CaptureHistory::entriesChanged, this, &CaptureGalleryView::rebuild);
    rebuild();
}

CaptureGalleryView::~CaptureGalleryView()
{
    if (m_alert)
        delete m_alert.data();
}

QMessageBox *CaptureGalleryView::deleteAlert() const
{
    return m_alert.data();
}

QList<CaptureHistoryEntry> CaptureGalleryView::recent() const
{
    return withAnnotation(m_history.entries(), false);
}

QList<CaptureHistoryEntry> CaptureGalleryView::saved() const
{
    return withAnnotation(m_history.entries(), true);
}

QList<GalleryCard *> CaptureGalleryView::cards() const
{
    QList<GalleryCard *> shown;
    for (GalleryGroupView *group : {m_recent, m_saved}) {
        for (GalleryCardGrid *grid : group->grids()) {
            for (QWidget *card : grid->cards())
                shown.append(static_cast<GalleryCard *>(card));
        }
    }
    return shown;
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
    for (const auto &[group, items] :
         {std::pair{m_recent, recentItems}, std::pair{m_saved, savedItems}})
        group->showNewest(items, cardsPerGroup,
                          [this](const CaptureHistoryEntry &entry, GalleryDateBucket bucket) {
                              return makeCard(entry, int(bucket));
                          });
}

QWidget *CaptureGalleryView::makeCard(const CaptureHistoryEntry &entry, int bucket)
{
    GalleryCard::Actions actions;
    actions.onOpenEditor = [this, entry] { openEditor(entry); };
    actions.onCopy = [this, entry] { copy(entry); };
    actions.onReveal = [this, entry] { reveal(entry); };
    actions.onDelete = [this, entry] { askToDelete(entry); };
    auto *card = new GalleryCard(entry, GalleryDateBucket(bucket), std::move(actions));
    card->setHovered(m_hoveredID == entry.id);
    const QUuid id = entry.id;
    connect(card, &GalleryCard::hoverChanged, this,
            [this, id](bool entered) { setHoveredID(entered ? std::optional(id) : std::nullopt); });
    return card;
}

void CaptureGalleryView::setHoveredID(std::optional<QUuid> id)
{
    m_hoveredID = id;
    for (GalleryCard *card : cards())
        card->setHovered(id && card->entry().id == *id);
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

void CaptureGalleryView::askToDelete(const CaptureHistoryEntry &entry)
{
    m_pendingDelete = entry;
    if (m_alert) {
        // One confirmation at a time: it now asks about this entry.
        return;
    }
    auto *alert = new QMessageBox(QMessageBox::Warning, deleteTitle, deleteTitle,
                                  QMessageBox::NoButton, this);
    alert->setInformativeText(deleteMessage);
    alert->addButton(QMessageBox::Cancel);
    QPushButton *remove = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    m_alert = alert;
    CaptureGalleryActions::openConfirmation(alert, remove, this,
                                            [this](bool confirmed) { alertFinished(confirmed); });
}

void CaptureGalleryView::alertFinished(bool confirmed)
{
    const std::optional<CaptureHistoryEntry> pending = m_pendingDelete;
    m_pendingDelete.reset();
    m_alert = nullptr;
    if (!confirmed || !pending)
        return;
    // The entry as the history lists it now: a reload since the card was drawn renewed
    // its id, and a document no longer listed is left alone.
    CaptureGalleryActions::removeCurrent(m_history, *pending);
}
