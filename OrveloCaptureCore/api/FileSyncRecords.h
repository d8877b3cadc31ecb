#pragma once

#include "foundation/RecordCodec.h"

#include <optional>

#include <QString>

// The file service takes files by content: POST sync/files/begin announces a file by
// its SHA-256, then PUT sync/files/<upload id>?offset=<n> sends it in chunks.

struct SyncFileBeginRequest
{
    QString sha256; // lowercase hexadecimal, 64 characters
    qint64 size = 0;
    QString mime;
    QString name;
    QString purpose;
    QString variant;

    static SyncFileBeginRequest decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
    bool operator==(const SyncFileBeginRequest &other) const;
};

struct SyncFileBeginResponse
{
    QString status; // "complete" when the server already holds the file
    QString uploadId;
    qint64 nextOffset = 0;
    qint64 chunkBytes = 0;

    bool isComplete() const { return status == QStringLiteral("complete"); }

    // Where the first chunk starts. Throws OdooError::invalidResponse when the
    // server's offset lies outside the file, so a bad answer is never followed.
    qint64 startOffset(qint64 fileSize) const;

    // The chunk length to send for the size the server proposes: 1 MiB for none,
    // at least 64 KiB, at most 8 MiB.
    static qint64 chunkLength(qint64 proposedChunkBytes);

    static SyncFileBeginResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
    bool operator==(const SyncFileBeginResponse &other) const;
};

struct SyncFilePutResponse
{
    std::optional<qint64> nextOffset;
    std::optional<QString> status; // "complete" ends the upload
    std::optional<QString> sha256;

    bool isComplete() const { return status == QStringLiteral("complete"); }

    // Where the chunk after the one sent at `chunkOffset` starts: the server's
    // offset, or right after the chunk when it names none. Throws
    // OdooError::invalidResponse when that offset does not move forward or lies
    // beyond the file, so an upload can neither loop nor skip past the end.
    qint64 followingOffset(qint64 chunkOffset, qint64 chunkLength, qint64 fileSize) const;

    static SyncFilePutResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
    bool operator==(const SyncFilePutResponse &other) const;
};
