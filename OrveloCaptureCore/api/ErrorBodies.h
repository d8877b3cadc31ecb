#pragma once

#include "foundation/RecordCodec.h"

#include <optional>

#include <QString>
#include <QStringList>

// The error body of an ordinary failed call: {"error": "..."}.
struct APIError
{
    QString error;

    static APIError decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// The file service's error body; every field is optional.
struct SyncErrorBody
{
    std::optional<QString> error;
    std::optional<QString> message;
    std::optional<qint64> nextOffset;
    std::optional<qint64> chunkBytes;
    std::optional<qint64> maxBytes;
    std::optional<qint64> retryAfterSeconds;
    std::optional<QStringList> missing;

    static SyncErrorBody decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
    bool operator==(const SyncErrorBody &) const = default;
};
