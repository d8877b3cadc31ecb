#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QString>

// Decides whether a session-bus peer may talk to us: only connections of the same
// Unix user whose process runs this very executable (compared by file identity).
// Decisions are cached per unique bus name, which the bus never reuses.
class BusPeerVerifier
{
public:
    explicit BusPeerVerifier(QDBusConnection connection);

    bool isTrusted(const QString &uniqueName);

private:
    QDBusConnection m_connection;
    QHash<QString, bool> m_decisions;
};
