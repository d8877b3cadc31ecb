#pragma once

#include <optional>

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QUuid>

struct CaptureHistoryEntry;
struct RecordingHistoryEntry;
struct TourListEntry;

// One hit of the global search: an SOP of the library, a screenshot of the capture
// history or a recording, identified by `id`.
struct SearchResultItem
{
    enum class Kind { capture, recording, tour };

    // "sop-" + the SOP's entry id, "cap-" / "rec-" + the upper-case UUID.
    QString id;
    Kind kind = Kind::tour;
    // As stored, not lower-cased.
    QString title;
    QString subtitle;
    std::optional<qint64> tourId;
    std::optional<QString> sopEntryID;
    std::optional<QUuid> captureEntryID;

    static SearchResultItem forTour(const TourListEntry &entry);
    static SearchResultItem forCapture(const CaptureHistoryEntry &entry,
                                       const QLocale &locale = QLocale());
    static SearchResultItem forRecording(const RecordingHistoryEntry &entry,
                                         const QLocale &locale = QLocale());

    // The local time of `timestamp` as an abbreviated date and a short time
    // ("Dec 15, 2026 at 9:33 AM" in American English).
    static QString timeText(const QDateTime &timestamp, const QLocale &locale);

    bool operator==(const SearchResultItem &) const = default;
};
