#pragma once

#include <QProcess>
#include <QString>

// The sqlite3 program holding a database's write lock for one second: it begins an
// immediate transaction, runs `sql` inside it, and commits after the second. A test
// writes through its own connection meanwhile to see the write wait instead of fail.
class SqliteLockHolder
{
public:
    // Returns once the lock is held; isHolding() says whether that happened in time.
    SqliteLockHolder(const QString &databasePath, const QString &sql);

    bool isHolding() const { return m_holding; }
    // Waits for the program to commit and end; true when it ended cleanly.
    bool finish();
    QString errors();

private:
    QProcess m_process;
    bool m_holding = false;
};
