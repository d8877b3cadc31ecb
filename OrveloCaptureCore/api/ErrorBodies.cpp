#include "api/ErrorBodies.h"

APIError APIError::decode(const RecordReader &r)
{
    return {r.required<QString>(u"error")};
}

void APIError::encode(RecordWriter &w) const
{
    w.set(u"error", error);
}

SyncErrorBody SyncErrorBody::decode(const RecordReader &r)
{
    SyncErrorBody body;
    body.error = r.optional<QString>(u"error");
    body.message = r.optional<QString>(u"message");
    body.nextOffset = r.optional<qint64>(u"next_offset");
    body.chunkBytes = r.optional<qint64>(u"chunk_bytes");
    body.maxBytes = r.optional<qint64>(u"max_bytes");
    body.retryAfterSeconds = r.optional<qint64>(u"retry_after_s");
    body.missing = r.optional<QStringList>(u"missing");
    return body;
}

void SyncErrorBody::encode(RecordWriter &w) const
{
    w.setIfPresent(u"error", error);
    w.setIfPresent(u"message", message);
    w.setIfPresent(u"next_offset", nextOffset);
    w.setIfPresent(u"chunk_bytes", chunkBytes);
    w.setIfPresent(u"max_bytes", maxBytes);
    w.setIfPresent(u"retry_after_s", retryAfterSeconds);
    w.setIfPresent(u"missing", missing);
}
