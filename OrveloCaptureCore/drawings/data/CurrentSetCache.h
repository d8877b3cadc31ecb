#pragma once

#include "drawings/data/DrawingRecords.h"

#include <optional>

#include <QHash>
#include <QObject>
#include <QString>

class NotificationCenter;

// The last complete current set of each project with the ETag of its first page, so
// an unchanged set costs one conditional request. Keyed by server and project, and
// emptied whenever the connection changes (another server, another key, signing out),
// so a set of a previous server or account never comes back on a 304.
//
// One per notification centre, that is one per process; GUI thread only.
class CurrentSetCache : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        QString etag;
        CurrentSetResponse set;
    };

    // The cache that lives with `notifications`, made on first use.
    static CurrentSetCache &of(NotificationCenter &notifications);

    std::optional<Entry> entry(const QString &serverKey, qint64 projectId) const;
    // Stores only when the cache has not been emptied since `generation` was read, so
    // a fetch that began before a change of connection leaves nothing behind.
    void store(const QString &serverKey, qint64 projectId, Entry entry, quint64 generation);
    // Counts how often the cache has been emptied.
    quint64 generation() const { return m_generation; }
    void clear();

private:
    explicit CurrentSetCache(NotificationCenter &notifications);

    QHash<QPair<QString, qint64>, Entry> m_entries;
    quint64 m_generation = 0;
};
