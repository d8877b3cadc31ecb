#pragma once

#include "foundation/RecordCodec.h"

#include <QString>

// A link from the tour to another record, carried unchanged through reading and
// writing.
struct TourRelatedLink
{
    static inline const QString defaultDirection = QStringLiteral("reference");

    QString id;
    QString kind;
    QString target;
    QString direction = defaultDirection;

    friend bool operator==(const TourRelatedLink &, const TourRelatedLink &) = default;
    // A link stored without an id gets a fresh one on every read.
    static TourRelatedLink decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
