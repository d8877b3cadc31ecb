#pragma once

#include "mainwindow/GlobalSearchDelegate.h"

#include <QPointer>

class CaptureEditors;
class CaptureHistory;
class RecordingHistory;
class TourActions;
class TourStore;

// The main window's search over the application's SOP library, capture history and
// recordings. Any of them may be missing (or gone while the application shuts down):
// its list is then empty and its hits open nothing.
class AppSearchDelegate final : public GlobalSearchDelegate
{
public:
    struct Sources
    {
        QPointer<TourStore> tours;
        QPointer<TourActions> tourActions;
        QPointer<CaptureHistory> captures;
        QPointer<CaptureEditors> editors;
        QPointer<RecordingHistory> recordings;
    };

    explicit AppSearchDelegate(Sources sources) : m_sources(std::move(sources)) {}

    QList<TourListEntry> tourEntries() const override;
    QList<CaptureHistoryEntry> captureEntries() const override;
    QList<RecordingHistoryEntry> recordingEntries() const override;
    void openCaptureInInlineEditor(const CaptureHistoryEntry &entry) override;
    QCoro::Task<> openTourEntry(TourListEntry entry) override;
    QCoro::Task<> openTourForEditing(qint64 odooTourId) override;

private:
    Sources m_sources;
};
