#pragma once

#include "toursync/SyncUploadRecords.h"

#include <functional>
#include <optional>
#include <type_traits>

#include <QByteArray>
#include <QMutex>
#include <QString>

// The durable side of the screenshot upload: a folder holding "queue.json" (the
// queue) and "blobs/<sha256>" (the bytes of each staged file, once however many SOPs
// use it). It survives restarts and lost connections, so an upload resumes where the
// server left it.
//
// Nothing is read before the first mutate() or read(); that first access loads the
// queue and removes every blob the queue does not name. An undecodable queue.json is
// renamed aside ("queue.json.bad-<time>") and the queue starts empty. Every mutate()
// rewrites queue.json atomically; a failed write is logged and retried at the next
// change (the state in memory stays the truth).
//
// Thread-safe: one mutex guards the state and queue.json for short sections;
// writeBlobIfMissing() and hasBlob() take no lock (blobs are written atomically).
class SyncUploadStore
{
public:
    // "ORVELO_SYNC_UPLOADS_ROOT" when set, else "OrveloCapture/sync-uploads" under
    // the user's data folder.
    static QString defaultRoot();

    explicit SyncUploadStore(QString root);
    SyncUploadStore(const SyncUploadStore &) = delete;
    SyncUploadStore &operator=(const SyncUploadStore &) = delete;

    const QString &root() const { return m_root; }
    QString blobPath(const QString &sha256) const;

    // Changes the state under the lock and writes it, also when nothing changed.
    template<typename Change>
    auto mutate(Change change) -> std::invoke_result_t<Change, SyncUploadQueueState &>
    {
        QMutexLocker locker(&m_mutex);
        SyncUploadQueueState &state = loadedLocked();
        struct Save
        {
            SyncUploadStore *store;
            ~Save() { store->saveLocked(); }
        } save{this};
        return change(state);
    }

    // Computes from the state under the lock; writes nothing.
    template<typename Query>
    auto read(Query query) -> std::invoke_result_t<Query, const SyncUploadQueueState &>
    {
        QMutexLocker locker(&m_mutex);
        return query(std::as_const(loadedLocked()));
    }

    // Makes sure blobs/<sha256> holds `data`: a blob of the same size is kept as it
    // is (its name is its content's hash), any other is written atomically. Throws
    // FileWriteError.
    void writeBlobIfMissing(const QString &sha256, const QByteArray &data);
    // Writes blobs/<sha256> atomically whatever is there, for a file that starts over:
    // a blob altered on disk at the same size would otherwise be sent again and again.
    // Throws FileWriteError.
    void replaceBlob(const QString &sha256, const QByteArray &data);
    bool hasBlob(const QString &sha256) const;

private:
    SyncUploadQueueState &loadedLocked();
    void saveLocked();
    void sweepStrayBlobs(const SyncUploadQueueState &state);

    QString m_root;
    QMutex m_mutex;
    std::optional<SyncUploadQueueState> m_state;
};
