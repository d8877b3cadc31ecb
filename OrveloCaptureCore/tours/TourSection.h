#pragma once

#include "foundation/RecordCodec.h"

#include <QList>
#include <QString>

// A grouping of steps kept for the server and other clients; nothing here interprets
// it, it only survives reading and writing.
struct TourSection
{
    QString id;
    QString title;
    QList<qint64> stepIndices;

    friend bool operator==(const TourSection &, const TourSection &) = default;
    static TourSection decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
