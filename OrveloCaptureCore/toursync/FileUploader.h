#pragma once

#include "toursync/SyncUploadRecords.h"

#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class SyncFileError;
class SyncFileTransport;
class SyncUploadStore;

// What staging one screenshot gave.
struct SyncFileRef
{
    QString sha256;
    qint64 size = 0;
    QString mime;

    friend bool operator==(const SyncFileRef &, const SyncFileRef &) = default;
};

// The upload queue's operations and its worker: stages screenshots by SHA-256 into the
// store, remembers which SOP needs which files, and sends them to the file service in
// resumable chunks, two files at a time. Every change of an entry is written to the
// queue before the operation returns, so a later run (or the next start of the
// application) goes on where the server stands. Nothing here waits or retries later:
// a file that cannot go on now ends the run "waiting".
//
// GUI thread only; hashing and blob writes run on the thread pool and are awaited. The
// transport and the store outlive the uploader and its runs.
class FileUploader
{
public:
    // Done of total files of a tour are on the server; no total: the tour has no
    // upload any more.
    using ProgressHandler =
        std::function<void(const QString &tourId, int done, std::optional<int> total)>;

    // What the worker does after a refusal of the file service.
    enum class Next {
        damagedFile,   // count a restart; give up after the third
        restartUpload, // drop the upload id and offset, begin again
        beginAgain,    // begin again
        quotaFull,     // back to pending, the run waits with the quota text
        tryLater,      // the run waits
        serviceOff,    // the server has no usable file service
        giveUp,        // the file fails with the server's text
    };

    static constexpr int filesInFlight = 2;
    // Begin calls and offset resumes per file and run: a server that never advances
    // cannot keep a run going.
    static constexpr int maxAttemptsPerFile = 64;
    static constexpr int damagedRestartsTolerated = 2;
    static constexpr int noEntryRestarts = std::numeric_limits<int>::max();

    static inline const QString photoPurpose = QStringLiteral("photo");
    static inline const QString originalVariant = QStringLiteral("original");
    static inline const QString missingText = QStringLiteral("A screenshot is missing on this computer.");
    static inline const QString damagedText =
        QStringLiteral("A screenshot keeps arriving damaged. Try saving again.");
    static inline const QString quotaText = QStringLiteral(
        "Too many files are waiting on the server. They'll be sent once the earlier ones are filed.");
    static inline const QString stillUploadingText = QStringLiteral(
        "Screenshots are still uploading. They'll continue when the connection is back.");
    static inline const QString couldNotSendText = QStringLiteral("A screenshot couldn't be sent.");

    FileUploader(SyncFileTransport &transport, std::shared_ptr<SyncUploadStore> store);
    ~FileUploader();
    FileUploader(const FileUploader &) = delete;
    FileUploader &operator=(const FileUploader &) = delete;

    SyncUploadStore &store() const { return *m_store; }
    void setProgressHandler(ProgressHandler handler) { m_onProgress = std::move(handler); }

    // Hashes `data` and records it under its fingerprint, named `baseName` plus the
    // extension of its kind: a known entry that has not failed stays as it is, a
    // failed or missing one starts over as pending, its blob written anew. A kept entry
    // gets its blob written only when it is missing or of another size. Throws
    // FileWriteError when the blob cannot be written (the entry stays).
    QCoro::Task<SyncFileRef> stage(QByteArray data, QString baseName);

    // Records the tour's files (repeats dropped, first order kept), replacing an
    // earlier list, and reports its progress.
    void trackTour(const QString &tourId, const QStringList &shas);
    // Drops the tour, every entry no other tour lists (and its blob), and reports the
    // tour with no total, also for a tour never tracked.
    void forgetTour(const QString &tourId);
    std::optional<SyncFileEntry> entry(const QString &sha256) const;
    // (done, total) of a tour with a non-empty list; a listed file without an entry
    // counts in the total only.
    std::optional<std::pair<int, int>> progress(const QString &tourId) const;
    // The server lacks these files: each known one is pending again from offset 0.
    void markMissing(const QStringList &shas);

    // Sends the listed files (repeats dropped), at most two at a time and started in
    // list order, and folds their ends into one result; the progress of `tourId`
    // follows every finished file. Never throws.
    QCoro::Task<SyncUploadResult> upload(QStringList shas, std::optional<QString> tourId);

    // The worker's steps on one entry. Each writes the queue; none creates an entry.
    // The file fails with `message`, or the generic text when it has none.
    std::pair<SyncUploadOutcome, QString> fail(const QString &sha256,
                                               const std::optional<QString> &message);
    void markComplete(const QString &sha256);
    void setUploading(const QString &sha256, const std::optional<QString> &uploadId, qint64 offset);
    void setPending(const QString &sha256);
    // One more damaged-transfer restart, from offset 0; the new count, or
    // noEntryRestarts when the file has no entry.
    int bumpRestarts(const QString &sha256);

    // "image/png", "image/jpeg", "image/webp" by their leading bytes, else
    // "application/octet-stream".
    static QString sniffImageMime(QByteArrayView data);
    static QString extensionFor(const QString &mime);
    static Next classify(const SyncFileError &error);

private:
    struct FileEnd
    {
        SyncUploadOutcome outcome;
        std::optional<QString> message;
    };
    struct Run;
    // Begin calls and offset resumes of one file in one run.
    class Attempts
    {
    public:
        bool take()
        {
            if (m_used >= maxAttemptsPerFile)
                return false;
            ++m_used;
            return true;
        }

    private:
        int m_used = 0;
    };

    QCoro::Task<> runLane(Run *run);
    QCoro::Task<FileEnd> sendOne(QString sha256);
    // One begin call and the chunks after it: the file's end, or nothing to begin again.
    QCoro::Task<std::optional<FileEnd>> attempt(const SyncFileEntry &file, Attempts &attempts);
    // What a failed call means for the file: its end, or nothing to begin again.
    std::optional<FileEnd> handleError(const QString &sha256, const std::exception_ptr &error);
    FileEnd failEnd(const QString &sha256, const std::optional<QString> &message);
    void reportProgress(const QString &tourId);

    SyncFileTransport &m_transport;
    std::shared_ptr<SyncUploadStore> m_store;
    ProgressHandler m_onProgress;
};
