#include "tours/TourRelatedLink.h"

#include <QUuid>

TourRelatedLink TourRelatedLink::decode(const RecordReader &r)
{
    TourRelatedLink link;
    link.kind = r.required<QString>(u"kind");
    link.target = r.required<QString>(u"target");
    const std::optional<QString> id = r.optional<QString>(u"id");
    link.id = id ? *id : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    link.direction = r.value<QString>(u"direction", defaultDirection);
    return link;
}

void TourRelatedLink::encode(RecordWriter &w) const
{
    w.set(u"id", id);
    w.set(u"kind", kind);
    w.set(u"target", target);
    w.set(u"direction", direction);
}
