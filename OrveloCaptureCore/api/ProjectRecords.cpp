#include "api/ProjectRecords.h"

ProjectTask ProjectTask::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"id"), r.required<QString>(u"name"), r.required<QString>(u"stage")};
}

void ProjectTask::encode(RecordWriter &w) const
{
    w.set(u"id", id);
    w.set(u"name", name);
    w.set(u"stage", stage);
}

Project Project::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"id"), r.required<QString>(u"name"),
            r.required<QList<ProjectTask>>(u"tasks")};
}

void Project::encode(RecordWriter &w) const
{
    w.set(u"id", id);
    w.set(u"name", name);
    w.set(u"tasks", tasks);
}

ProjectsResponse ProjectsResponse::decode(const RecordReader &r)
{
    return {r.required<QList<Project>>(u"projects")};
}

void ProjectsResponse::encode(RecordWriter &w) const
{
    w.set(u"projects", projects);
}
