#include "screenrecording/RecordingGalleryView.h"

#include "history/CaptureGalleryActions.h"
#include "history/DesktopFileManager.h"
#include "history/GalleryCardGrid.h"
#include "history/GalleryDateBucket.h"
#include "history/GalleryGroupView.h"
#include "recording/RecordingHistory.h"
#include "screenrecording/RecordingCard.h"
#include "ui/OV.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

Q_LOGGING_CATEGORY(lcRecordingGallery, "com.orvelo.capture.RecordingGallery")

constexpr int contentPadding = 16;
constexpr int groupSpacing = 14;

// Only MP4 recordings open in the trim editor; the store lists types in lower case.
const QString trimmableType = QStringLiteral("mp4");

// The scrolled content on the section's surface colour.
class RecordingGalleryContent : public QWidget
{
public:
    explicit RecordingGalleryContent(QWidget *parent) : QWidget(parent) {}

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

QList<RecordingHistoryEntry> withTrim(const QList<RecordingHistoryEntry> &entries, bool trimmed)
{
    QList<RecordingHistoryEntry> chosen;
    for (const RecordingHistoryEntry &entry : entries) {
        if (entry.isTrimmed == trimmed)
            chosen.append(entry);
    }
    return chosen;
}

// The store's present entry for the recording file `path`, if it still lists one.
std::optional<RecordingHistoryEntry> listedEntry(const RecordingHistory &history,
                                                 const QString &path)
{
    for (const RecordingHistoryEntry &entry : history.entries()) {
        if (entry.mediaPath == path)
            return entry;
    }
    return std::nullopt;
}

// The store's operations run to their end on their own; one asked for after the store
// went is dropped.
QCoro::Task<> markTrimmedIn(QPointer<RecordingHistory> history, QUuid id)
{
    if (history)
        co_await history->markTrimmed(id);
}

// Marks the store's present entry for `path` trimmed. A reload since the editor opened
// renewed its id, and a recording no longer listed is left alone.
void markListedTrimmed(QPointer<RecordingHistory> history, const QString &path)
{
    if (!history)
        return;
    const std::optional<RecordingHistoryEntry> current = listedEntry(*history, path);
    if (!current) {
        qCInfo(lcRecordingGallery) << "A trimmed recording is no longer listed:" << path;
        return;
    }
    markTrimmedIn(history, current->id);
}

QCoro::Task<> deleteIn(QPointer<RecordingHistory> history, QUuid id)
{
    if (history)
        co_await history->deleteEntry(id);
}

} // namespace

RecordingGalleryView::RecordingGalleryView(RecordingHistory &history, const SettingsStore &settings,
                                           Actions actions, QWidget *parent)
    : QScrollArea(parent), m_history(history), m_settings(settings), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("recordingGallery"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *content = new RecordingGalleryContent(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(contentPadding, contentPadding, contentPadding, contentPadding);
    column->setSpacing(groupSpacing);
    m_recent = new GalleryGroupView(
        QStringLiteral("Recent"),
        QStringLiteral("Fresh recordings \u2014 trim or share. Click to open the trim editor."),
        QStringLiteral("No new recordings. Use the buttons above to record."), content);
    m_saved = new GalleryGroupView(
        QStringLiteral("Saved"), QStringLiteral("Trimmed and saved. Click to re-open."),
        QStringLiteral("Nothing saved yet \u2014 trim a recording and it lands here."), content);
    column->addWidget(m_recent);
    column->addWidget(m_saved);
    column->addStretch(1);
    setWidget(content);

    // Both groups open the one Recordings folder.
    for (GalleryGroupView *group : {m_recent, m_saved})
        connect(group, &GalleryGroupView::viewAllClicked, this,
                &RecordingGalleryView::openRecordingsFolder);
    connect(&m_history, &RecordingHistory::entriesChanged, this, &RecordingGalleryView::rebuild);
    rebuild();
}

RecordingGalleryView::~RecordingGalleryView()
{
    if (m_alert)
        delete m_alert.data();
}

QMessageBox *RecordingGalleryView::deleteAlert() const
{
    return m_alert.data();
}

QList<RecordingHistoryEntry> RecordingGalleryView::recent() const
{
    return withTrim(m_history.entries(), false);
}

QList<RecordingHistoryEntry> RecordingGalleryView::saved() const
{
    return withTrim(m_history.entries(), true);
}

QList<RecordingCard *> RecordingGalleryView::cards() const
{
    QList<RecordingCard *> shown;
    for (GalleryGroupView *group : {m_recent, m_saved}) {
        for (GalleryCardGrid *grid : group->grids()) {
            for (QWidget *card : grid->cards())
                shown.append(static_cast<RecordingCard *>(card));
        }
    }
    return shown;
}

void RecordingGalleryView::rebuild()
{
    for (const auto &[group, items] : {std::pair{m_recent, recent()}, std::pair{m_saved, saved()}})
        group->showNewest(items, cardsPerGroup, [this](const RecordingHistoryEntry &entry, GalleryDateBucket bucket) {
            return makeCard(entry, int(bucket));
        });
}

QWidget *RecordingGalleryView::makeCard(const RecordingHistoryEntry &entry, int bucket)
{
    RecordingCard::Actions actions;
    actions.onPlay = [this, entry] { play(entry); };
    actions.onReveal = [this, entry] { reveal(entry); };
    // Without an editor to open, no card offers a trim.
    if (entry.mediaType == trimmableType && m_actions.openTrimEditor)
        actions.onTrim = [this, entry] { trim(entry); };
    actions.onDelete = [this, entry] { askToDelete(entry); };
    auto *card = new RecordingCard(entry, GalleryDateBucket(bucket), std::move(actions));
    card->setHovered(m_hoveredFile == entry.mediaPath);
    const QString path = entry.mediaPath;
    connect(card, &RecordingCard::hoverChanged, this, [this, path](bool entered) {
        // Leaving clears the hover whichever card holds it: the next card's enter may
        // have come first.
        setHoveredFile(entered ? std::optional(path) : std::nullopt);
    });
    return card;
}

void RecordingGalleryView::setHoveredFile(std::optional<QString> path)
{
    m_hoveredFile = std::move(path);
    for (RecordingCard *card : cards())
        card->setHovered(m_hoveredFile && card->entry().mediaPath == *m_hoveredFile);
}

void RecordingGalleryView::play(const RecordingHistoryEntry &entry)
{
    if (m_actions.play) {
        m_actions.play(entry.mediaPath);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(entry.mediaPath)))
        qCInfo(lcRecordingGallery) << "No application opened the recording" << entry.mediaPath;
}

void RecordingGalleryView::reveal(const RecordingHistoryEntry &entry)
{
    if (m_actions.reveal)
        m_actions.reveal(entry.mediaPath);
    else
        DesktopFileManager::revealFile(entry.mediaPath);
}

void RecordingGalleryView::openRecordingsFolder()
{
    const QString folder = RecordingHistory::currentDirectory(m_settings);
    if (m_actions.openFolder)
        m_actions.openFolder(folder);
    else
        DesktopFileManager::openFolder(folder);
}

void RecordingGalleryView::trim(const RecordingHistoryEntry &entry)
{
    if (!m_actions.openTrimEditor)
        return;
    const QString path = entry.mediaPath;
    // The editor is a window of its own and may save after this view went: the mark
    // belongs to the store, which outlives both.
    QPointer<RecordingHistory> history(&m_history);
    m_actions.openTrimEditor(path, [history, path](const QString &) {
        // The editor gets its answer back first; the store is marked just after. What the
        // editor wrote is not looked at: the trim belongs to the recording it opened.
        if (history) {
            QMetaObject::invokeMethod(
                history, [history, path] { markListedTrimmed(history, path); },
                Qt::QueuedConnection);
        }
    });
}

void RecordingGalleryView::askToDelete(const RecordingHistoryEntry &entry)
{
    m_pendingDelete = entry.mediaPath;
    if (m_alert) {
        // One confirmation at a time: it now asks about this recording.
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

void RecordingGalleryView::alertFinished(bool confirmed)
{
    const std::optional<QString> pending = m_pendingDelete;
    m_pendingDelete.reset();
    m_alert = nullptr;
    if (!confirmed || !pending)
        return;
    // The recording as the store lists it now, found by its file.
    if (const std::optional<RecordingHistoryEntry> current = listedEntry(m_history, *pending))
        deleteIn(QPointer<RecordingHistory>(&m_history), current->id);
}
