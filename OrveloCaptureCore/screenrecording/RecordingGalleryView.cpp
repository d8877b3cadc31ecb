#include "screenrecording/RecordingGalleryView.h"

#include "history/DesktopFileManager.h"
#include "recording/RecordingHistory.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace {

Q_LOGGING_CATEGORY(lcRecordingGallery, "com.orvelo.capture.RecordingGallery")

// Only MP4 recordings open in the trim editor; the store lists types in lower case.
const QString trimmableType = QStringLiteral("mp4");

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
    : EntryGalleryView(
          QStringLiteral("recordingGallery"),
          {QStringLiteral("Fresh recordings \u2014 trim or share. Click to open the trim editor."),
           QStringLiteral("No new recordings. Use the buttons above to record."),
           QStringLiteral("Trimmed and saved. Click to re-open."),
           QStringLiteral("Nothing saved yet \u2014 trim a recording and it lands here."),
           deleteTitle, deleteMessage},
          parent),
      m_history(history), m_settings(settings), m_actions(std::move(actions))
{
    connect(&m_history, &RecordingHistory::entriesChanged, this, &RecordingGalleryView::rebuild);
    rebuild();
}

RecordingGalleryView::~RecordingGalleryView() = default;

QList<RecordingHistoryEntry> RecordingGalleryView::entries() const
{
    return m_history.entries();
}

std::optional<QString> RecordingGalleryView::pendingDelete() const
{
    if (const std::optional<RecordingHistoryEntry> &pending = pendingEntry())
        return pending->mediaPath;
    return std::nullopt;
}

void RecordingGalleryView::rebuild()
{
    showEntries(recent(), saved());
}

RecordingCard *RecordingGalleryView::newCard(const RecordingHistoryEntry &entry,
                                             GalleryDateBucket bucket)
{
    RecordingCard::Actions actions;
    actions.onPlay = [this, entry] { play(entry); };
    actions.onReveal = [this, entry] { reveal(entry); };
    // Without an editor to open, no card offers a trim.
    if (entry.mediaType == trimmableType && m_actions.openTrimEditor)
        actions.onTrim = [this, entry] { trim(entry); };
    actions.onDelete = [this, entry] { askToDelete(entry); };
    return new RecordingCard(entry, bucket, std::move(actions));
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

void RecordingGalleryView::remove(const RecordingHistoryEntry &entry)
{
    if (const std::optional<RecordingHistoryEntry> current =
            listedEntry(m_history, entry.mediaPath))
        deleteIn(QPointer<RecordingHistory>(&m_history), current->id);
}
