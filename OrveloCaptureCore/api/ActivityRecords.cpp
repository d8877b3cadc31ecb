#include "api/ActivityRecords.h"

ActivityEntry ActivityEntry::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"session_id"), r.required<QString>(u"start_time"),
            r.required<QString>(u"end_time"),  r.required<QString>(u"activity_type"),
            r.required<QString>(u"url"),       r.required<QString>(u"title"),
            r.required<QString>(u"app_name")};
}

void ActivityEntry::encode(RecordWriter &w) const
{
    w.set(u"session_id", sessionId);
    w.set(u"start_time", startTime);
    w.set(u"end_time", endTime);
    w.set(u"activity_type", activityType);
    w.set(u"url", url);
    w.set(u"title", title);
    w.set(u"app_name", appName);
}

ActivityBulkRequest ActivityBulkRequest::decode(const RecordReader &r)
{
    return {r.required<QList<ActivityEntry>>(u"activities")};
}

void ActivityBulkRequest::encode(RecordWriter &w) const
{
    w.set(u"activities", activities);
}

ActivityBulkResponse ActivityBulkResponse::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"created"), r.required<QList<qint64>>(u"ids")};
}

void ActivityBulkResponse::encode(RecordWriter &w) const
{
    w.set(u"created", created);
    w.set(u"ids", ids);
}
