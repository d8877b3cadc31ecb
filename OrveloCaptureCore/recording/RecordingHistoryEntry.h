#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// One finished recording as the views see it. Its id lasts until the next reload.
struct RecordingHistoryEntry
{
    QUuid id;
    // The recording file in the "Recordings" folder.
    QString mediaPath;
    // When filed: the moment the file reached the folder; when loaded: the file's
    // modification time.
    QDateTime timestamp;
    // The file name without its extension.
    QString name;
    // The JPEG thumbnail in the cache; set even when no thumbnail could be written.
    QString thumbnailPath;
    // Seconds; 0 for a GIF and when unreadable.
    double duration = 0;
    // The lower-case extension: "mp4", "gif" or "mov".
    QString mediaType;
    // Filed during this run without the trimmed flag.
    bool isNew = false;
    // Filed trimmed, or marked trimmed during this run.
    bool isTrimmed = false;
    // Renewed whenever the thumbnail is rewritten, so views reload a file whose path
    // stays the same.
    QUuid previewVersion;

    QString durationLabel() const { return durationLabel(duration); }
    // "m:ss" of the duration rounded to whole seconds (halves away from zero); minutes
    // are not capped. "0:00" for a duration that is not a finite positive number.
    static QString durationLabel(double seconds);
};
