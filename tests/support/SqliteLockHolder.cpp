#include "support/SqliteLockHolder.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

SqliteLockHolder::SqliteLockHolder(const QString &databasePath, const QString &sql)
{
    // The program marks that it holds the lock by touching a file.
    QTemporaryDir marks;
    const QString locked = marks.filePath(QStringLiteral("locked"));
    m_process.start(QStringLiteral("sqlite3"), {databasePath});
    if (!m_process.waitForStarted())
        return;
    m_process.write(QStringLiteral("BEGIN IMMEDIATE;\n%1;\n.shell touch %2 && sleep 1\nCOMMIT;\n")
                        .arg(sql, locked)
                        .toUtf8());
    // Nothing reaches the program before the write is flushed: no event loop runs here.
    if (!m_process.waitForBytesWritten(10000))
        return;
    m_process.closeWriteChannel();
    QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(locked) && !deadline.hasExpired())
        QThread::msleep(5);
    m_holding = QFileInfo::exists(locked);
}

bool SqliteLockHolder::finish()
{
    return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::NormalExit &&
           m_process.exitCode() == 0;
}

QString SqliteLockHolder::errors()
{
    return QString::fromUtf8(m_process.readAllStandardError());
}
