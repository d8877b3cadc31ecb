#pragma once

#include "history/CaptureHistoryEntry.h"
#include "recording/RecordingHistoryEntry.h"
#include "tours/TourListEntry.h"

#include <QList>
#include <qcoro/qcorotask.h>

// What the global search reads and opens: the SOP library, the capture history and
// the recordings as they are in memory, and the application's ways of opening an SOP
// or a screenshot. The application supplies it; a part that is not there gives empty
// lists and opens nothing.
class GlobalSearchDelegate
{
public:
    virtual ~GlobalSearchDelegate() = default;

    // Each in its store's own order.
    virtual QList<TourListEntry> tourEntries() const = 0;
    virtual QList<CaptureHistoryEntry> captureEntries() const = 0;
    virtual QList<RecordingHistoryEntry> recordingEntries() const = 0;

    virtual void openCaptureInInlineEditor(const CaptureHistoryEntry &entry) = 0;
    // The tasks must not need the delegate once started: the search does not wait for
    // them, and the window may close meanwhile.
    virtual QCoro::Task<> openTourEntry(TourListEntry entry) = 0;
    virtual QCoro::Task<> openTourForEditing(qint64 odooTourId) = 0;
};
