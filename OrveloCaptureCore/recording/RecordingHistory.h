#pragma once

#include "foundation/SerialExecutor.h"
#include "recording/RecordingHistoryEntry.h"

#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

class Clock;
class NotificationCenter;
class SettingsStore;

// The finished screen recordings: every one filed in the "Recordings" folder of the
// capture save folder under a dated name, and listed newest first with its duration
// and a JPEG thumbnail in the user's cache folder.
//
// Operations run one after another in the order they were asked for and find their
// recording by its file, so an append made while a reload lists the folder stays in
// the list, a reload that listed earlier cannot bring back a deleted recording, and
// an id taken before a reload still reaches its file. File moves, listings and media
// probing run off the GUI thread; `entries` changes on the GUI thread only. Created
// once by the recording coordinator; GUI thread only.
class RecordingHistory : public QObject
{
    Q_OBJECT
public:
    static constexpr int thumbnailQuality = 70;

    // Starts a reload unless `loadNow` is false, and reloads whenever the capture save
    // folder changes. `clock` dates the filed recordings.
    RecordingHistory(SettingsStore &settings, NotificationCenter &notifications, const Clock &clock,
                     QObject *parent = nullptr, bool loadNow = true);
    ~RecordingHistory() override;

    // Newest first.
    const QList<RecordingHistoryEntry> &entries() const { return m_entries; }

    // The "Recordings" folder of the current save folder, created when missing.
    static QString currentDirectory(const SettingsStore &settings);
    // The folder of the recordings' thumbnails.
    static QString thumbnailCacheDirectory();
    // The thumbnail file of the recording at `mediaPath`.
    static QString thumbnailPathFor(const QString &mediaPath);

    // Files a finished recording under the next free dated name, moving it there
    // (`move`) or copying it, and puts its entry first. Returns the new path, or nothing
    // when the file could not be moved or copied (logged; the source stays as it was).
    QCoro::Task<std::optional<QString>> append(const QString &sourcePath, bool isTrimmed,
                                               bool move);

    // Moves the application's own loose recordings into the folder, then rebuilds the
    // list from it. Every entry gets a new id, none is new or trimmed.
    QCoro::Task<> loadEntries();

    // Marks the recording trimmed (no longer new) and reads its first frame and duration
    // again, as a trim has replaced its file. An unknown id changes nothing.
    QCoro::Task<> markTrimmed(const QUuid &id);

    // Removes the recording's file and thumbnail (failures ignored) and its entry. An
    // unknown id changes nothing.
    QCoro::Task<> deleteEntry(const QUuid &id);

    // Moves recordings that the application named ("Recording-yyyy-MM-dd HH.mm.ss",
    // optionally " n", then .mp4, .gif or .mov in any case) from the save folder
    // `saveFolder` into `recordings`, unless that folder already has the name. Other
    // files are never moved. Blocking.
    static void migrateLooseFiles(const QString &saveFolder, const QString &recordings);
    static void migrateLooseFiles(const SettingsStore &settings);

    // "Recording-yyyy-MM-dd HH.mm.ss" in local time, Gregorian calendar, ASCII digits.
    static QString datedBaseName(const QDateTime &moment);
    // Whether a file name (without its extension) is one the store gives recordings.
    static bool isOwnRecordingName(const QString &baseName);
    // Whether a lower-case extension is one of a recording.
    static bool isRecordingExtension(const QString &ext);

Q_SIGNALS:
    void entriesChanged();

private:
    // What was last read of a file whose thumbnail is current, so a reload need not open
    // it again.
    struct Known
    {
        QDateTime modified;
        qint64 size = 0;
        double duration = 0;
    };
    using KnownFiles = QHash<QString, Known>;

    // The operations' bodies, run by the queue in turn; `self` may be gone by then.
    static QCoro::Task<std::optional<QString>> appendJob(QPointer<RecordingHistory> self,
                                                         QString source, bool isTrimmed, bool move);
    static QCoro::Task<> loadJob(QPointer<RecordingHistory> self);
    static QCoro::Task<> markTrimmedJob(QPointer<RecordingHistory> self, QUuid wanted);
    static QCoro::Task<> deleteJob(QPointer<RecordingHistory> self, QUuid wanted);

    void setEntries(QList<RecordingHistoryEntry> entries);
    void remember(const RecordingHistoryEntry &entry);
    void startIdGeneration();
    // The listed entry of `id`, or of the file that id named before a reload.
    qsizetype indexFor(const QUuid &id) const;
    qsizetype indexOfFile(const QString &path) const;

    SettingsStore &m_settings;
    const Clock &m_clock;
    QString m_cacheDir;
    QList<RecordingHistoryEntry> m_entries;
    // The ids handed out by the last few loads and the appends since, with their files,
    // so a view that took an id before a reload still reaches the recording; older
    // generations are forgotten so that reloading on every visit does not grow memory.
    QHash<QUuid, QString> m_fileById;
    QList<QList<QUuid>> m_idGenerations;
    KnownFiles m_known;
    SerialExecutor m_queue;
};
