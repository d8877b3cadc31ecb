#pragma once

#include "foundation/RecordCodec.h"

#include <optional>

#include <QString>
#include <QStringList>

// GET /api/v1/orvelo_capture/whoami. Only sync.files.file_refs drives a decision:
// the kinds of record for which the server takes file fingerprints.

struct WhoAmISyncFiles
{
    std::optional<qint64> chunkBytes;
    std::optional<QStringList> fileRefs;

    static WhoAmISyncFiles decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
    bool operator==(const WhoAmISyncFiles &other) const;
};

struct WhoAmISyncBlock
{
    std::optional<WhoAmISyncFiles> files;

    static WhoAmISyncBlock decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
    bool operator==(const WhoAmISyncBlock &other) const = default;
};

struct WhoAmIResponse
{
    std::optional<qint64> version;
    std::optional<WhoAmISyncBlock> sync;

    // The server takes fingerprints of uploaded files for records of `kind`
    // (compared exactly, e.g. "recorded_tour").
    bool acceptsFileReferences(const QString &kind) const;

    static WhoAmIResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
    bool operator==(const WhoAmIResponse &other) const = default;
};
