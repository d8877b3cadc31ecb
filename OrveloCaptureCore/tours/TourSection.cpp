#include "tours/TourSection.h"

TourSection TourSection::decode(const RecordReader &r)
{
    return {r.required<QString>(u"id"), r.required<QString>(u"title"),
            r.required<QList<qint64>>(u"stepIndices")};
}

void TourSection::encode(RecordWriter &w) const
{
    w.set(u"id", id);
    w.set(u"title", title);
    w.set(u"stepIndices", stepIndices);
}
