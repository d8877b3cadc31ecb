#pragma once

#include "foundation/RecordCodec.h"

#include <QList>
#include <QString>

// GET /api/v1/orvelo_capture/projects: the projects the user can track time against.

struct ProjectTask
{
    qint64 id = 0;
    QString name;
    QString stage;

    static ProjectTask decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

struct Project
{
    qint64 id = 0;
    QString name;
    QList<ProjectTask> tasks;

    static Project decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

struct ProjectsResponse
{
    QList<Project> projects;

    static ProjectsResponse decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};
