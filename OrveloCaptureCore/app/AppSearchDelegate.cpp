#include "app/AppSearchDelegate.h"

#include "app/TourActions.h"
#include "capture/CaptureEditors.h"
#include "history/CaptureHistory.h"
#include "recording/RecordingHistory.h"
#include "tours/TourStore.h"

namespace {

QCoro::Task<> nothingToOpen()
{
    co_return;
}

} // namespace

QList<TourListEntry> AppSearchDelegate::tourEntries() const
{
    return m_sources.tours ? m_sources.tours->entries() : QList<TourListEntry>();
}

QList<CaptureHistoryEntry> AppSearchDelegate::captureEntries() const
{
    return m_sources.captures ? m_sources.captures->entries() : QList<CaptureHistoryEntry>();
}

QList<RecordingHistoryEntry> AppSearchDelegate::recordingEntries() const
{
    return m_sources.recordings ? m_sources.recordings->entries() : QList<RecordingHistoryEntry>();
}

void AppSearchDelegate::openCaptureInInlineEditor(const CaptureHistoryEntry &entry)
{
    if (m_sources.editors)
        m_sources.editors->openEntryInInlineEditor(entry);
}

// Plain functions handing back the actions' own tasks: those hold what they need, and
// this delegate may go with its window while they run.
QCoro::Task<> AppSearchDelegate::openTourEntry(TourListEntry entry)
{
    return m_sources.tourActions ? m_sources.tourActions->openTourEntry(std::move(entry))
                                 : nothingToOpen();
}

QCoro::Task<> AppSearchDelegate::openTourForEditing(qint64 odooTourId)
{
    return m_sources.tourActions ? m_sources.tourActions->openTourForEditing(odooTourId)
                                 : nothingToOpen();
}
