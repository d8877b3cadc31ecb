#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

// The records of the screenshot upload queue ("queue.json" of the queue folder) and
// of one upload run. The file's keys are the field names below, in camel case.

enum class SyncFileState { pending, uploading, complete, failed };

// 64 lower-case hex digits, as the queue keys its files and names their blobs.
bool isSyncFingerprint(QStringView text);

// One screenshot file staged for the server's file service, keyed by its SHA-256.
struct SyncFileEntry
{
    QString sha256; // 64 lower-case hex digits: the key in `files` and the blob's name
    qint64 size = 0;
    QString mime;
    QString name; // the file name the server receives
    QString purpose;
    QString variant;
    SyncFileState state = SyncFileState::pending;
    std::optional<QString> uploadId; // the server's upload, while one is open
    qint64 offset = 0;               // bytes the server last confirmed
    std::optional<QString> failure;  // the last failure, for display
    int restarts = 0;                // damaged-transfer restarts counted so far

    friend bool operator==(const SyncFileEntry &, const SyncFileEntry &) = default;
};

struct SyncUploadQueueState
{
    QHash<QString, SyncFileEntry> files;
    // Per tour id, the fingerprints the tour uses, each once, in first-use order.
    QHash<QString, QStringList> tours;

    friend bool operator==(const SyncUploadQueueState &, const SyncUploadQueueState &) = default;

    // Pretty-printed JSON with sorted keys; absent upload ids and failures are left out.
    QByteArray encode() const;
    // Strict: both maps present, every entry complete and well typed, a known state,
    // and each key of `files` 64 lower-case hex digits equal to its entry's "sha256".
    // Unknown keys are ignored; "uploadId" and "failure" may be missing or null.
    // Nothing when the bytes do not decode so.
    static std::optional<SyncUploadQueueState> decode(const QByteArray &json);
};

// How the upload of one SOP's screenshots ended.
enum class SyncUploadOutcome {
    complete,    // every file of the tour is on the server
    waiting,     // some files still wait; a later save can finish them
    failed,      // a file was given up
    unavailable, // the server has no usable file service for this account
};

struct SyncUploadResult
{
    SyncUploadOutcome outcome = SyncUploadOutcome::complete;
    int done = 0;  // files of the tour complete on the server
    int total = 0; // files of the tour
    std::optional<QString> message;

    friend bool operator==(const SyncUploadResult &, const SyncUploadResult &) = default;
};
