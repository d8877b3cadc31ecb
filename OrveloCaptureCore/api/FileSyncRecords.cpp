#include "api/FileSyncRecords.h"

#include "api/CanonicalText.h"
#include "api/OdooError.h"

#include <algorithm>

SyncFileBeginRequest SyncFileBeginRequest::decode(const RecordReader &r)
{
    return {r.required<QString>(u"sha256"),  r.required<qint64>(u"size"),
            r.required<QString>(u"mime"),    r.required<QString>(u"name"),
            r.required<QString>(u"purpose"), r.required<QString>(u"variant")};
}

void SyncFileBeginRequest::encode(RecordWriter &w) const
{
    w.set(u"sha256", sha256);
    w.set(u"size", size);
    w.set(u"mime", mime);
    w.set(u"name", name);
    w.set(u"purpose", purpose);
    w.set(u"variant", variant);
}

bool SyncFileBeginRequest::operator==(const SyncFileBeginRequest &other) const
{
    return canonicallyEqual(sha256, other.sha256) && size == other.size &&
           canonicallyEqual(mime, other.mime) && canonicallyEqual(name, other.name) &&
           canonicallyEqual(purpose, other.purpose) && canonicallyEqual(variant, other.variant);
}

qint64 SyncFileBeginResponse::startOffset(qint64 fileSize) const
{
    if (nextOffset < 0 || nextOffset > fileSize)
        throw OdooError::invalidResponse();
    return nextOffset;
}

qint64 SyncFileBeginResponse::chunkLength(qint64 proposedChunkBytes)
{
    constexpr qint64 fallback = 1024 * 1024;
    constexpr qint64 smallest = 64 * 1024;
    constexpr qint64 largest = 8 * 1024 * 1024;
    if (proposedChunkBytes <= 0)
        return fallback;
    return std::clamp(proposedChunkBytes, smallest, largest);
}

SyncFileBeginResponse SyncFileBeginResponse::decode(const RecordReader &r)
{
    return {r.required<QString>(u"status"), r.required<QString>(u"upload_id"),
            r.required<qint64>(u"next_offset"), r.required<qint64>(u"chunk_bytes")};
}

void SyncFileBeginResponse::encode(RecordWriter &w) const
{
    w.set(u"status", status);
    w.set(u"upload_id", uploadId);
    w.set(u"next_offset", nextOffset);
    w.set(u"chunk_bytes", chunkBytes);
}

bool SyncFileBeginResponse::operator==(const SyncFileBeginResponse &other) const
{
    return canonicallyEqual(status, other.status) && canonicallyEqual(uploadId, other.uploadId) &&
           nextOffset == other.nextOffset && chunkBytes == other.chunkBytes;
}

qint64 SyncFilePutResponse::followingOffset(qint64 chunkOffset, qint64 chunkLength,
                                            qint64 fileSize) const
{
    const qint64 following = nextOffset.value_or(chunkOffset + chunkLength);
    if (following <= chunkOffset || following > fileSize)
        throw OdooError::invalidResponse();
    return following;
}

SyncFilePutResponse SyncFilePutResponse::decode(const RecordReader &r)
{
    return {r.optional<qint64>(u"next_offset"), r.optional<QString>(u"status"),
            r.optional<QString>(u"sha256")};
}

void SyncFilePutResponse::encode(RecordWriter &w) const
{
    w.setIfPresent(u"next_offset", nextOffset);
    w.setIfPresent(u"status", status);
    w.setIfPresent(u"sha256", sha256);
}

bool SyncFilePutResponse::operator==(const SyncFilePutResponse &other) const
{
    return nextOffset == other.nextOffset && canonicallyEqual(status, other.status) &&
           canonicallyEqual(sha256, other.sha256);
}
