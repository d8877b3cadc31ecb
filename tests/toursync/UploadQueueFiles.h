#pragma once

#include "foundation/Sha256.h"
#include "support/Utf8.h"
#include "toursync/SyncUploadRecords.h"
#include "toursync/SyncUploadStore.h"

#include <QByteArray>
#include <QString>

// Helpers of the upload queue suites: fingerprints, entries and the queue as a fresh
// store reads it back from disk.

inline QString fingerprintOf(const QByteArray &bytes)
{
    return sha256Hex(bytes);
}

inline SyncFileEntry entryFor(const QByteArray &bytes, SyncFileState state = SyncFileState::pending)
{
    SyncFileEntry entry;
    entry.sha256 = fingerprintOf(bytes);
    entry.size = bytes.size();
    entry.mime = s("image/png");
    entry.name = s("shot.png");
    entry.purpose = s("photo");
    entry.variant = s("original");
    entry.state = state;
    return entry;
}

// The queue as the next start of the application finds it.
inline SyncUploadQueueState reopened(const QString &root)
{
    SyncUploadStore store(root);
    return store.read([](const SyncUploadQueueState &state) { return state; });
}

// A PNG-looking payload of `size` bytes, different for each `seed`.
inline QByteArray pngBytes(int size, char seed)
{
    QByteArray bytes(size, seed);
    const char header[] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    for (int i = 0; i < 8 && i < size; ++i)
        bytes[i] = header[i];
    for (int i = 8; i < size; ++i)
        bytes[i] = char((i * 31 + seed) & 0xff);
    return bytes;
}
