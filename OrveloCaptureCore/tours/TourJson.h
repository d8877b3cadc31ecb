#pragma once

#include "foundation/OrveloError.h"
#include "foundation/RecordCodec.h"

#include <QByteArray>
#include <QVariantMap>

class TourEncodingError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};

// The one JSON writer of tour records ("metadata.json"): indented, the keys of every
// object in sorted order so the same record always gives the same text, dates as
// internet date-time in UTC without fractional seconds, numbers and booleans as
// such. Absent optional values are left out by the records, so no null is written;
// a number that is not finite, which JSON cannot hold, throws TourEncodingError.
class TourJsonEncoder
{
public:
    static QByteArray encode(const QVariantMap &tree);

    template <typename T> static QByteArray encode(const T &record)
    {
        RecordWriter writer;
        record.encode(writer);
        return encode(writer.map());
    }
};
