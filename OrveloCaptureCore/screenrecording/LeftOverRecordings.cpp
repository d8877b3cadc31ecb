#include "screenrecording/LeftOverRecordings.h"

#include "foundation/CountedNoun.h"
#include "foundation/Iso8601.h"
#include "recording/RecordingHistory.h"
#include "recording/RecordingRecovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcLeftOverRecordings, "com.orvelo.capture.LeftOverRecordings")

namespace LeftOverRecordings {

namespace {

constexpr qint64 freshFolderSeconds = 60;

} // namespace

std::optional<QString> fileAs(const QString &path, const QString &recordingsFolder,
                              const QDateTime &moment)
{
    QDir().mkpath(recordingsFolder);
    QString ext = QFileInfo(path).suffix().toLower();
    if (ext.isEmpty())
        ext = QStringLiteral("mp4");
    const QString base = recordingsFolder + u'/' + RecordingHistory::datedBaseName(moment);
    QString destination = base + u'.' + ext;
    for (int n = 2; QFileInfo::exists(destination); ++n)
        destination = base + u' ' + QString::number(n) + u'.' + ext;
    QFile file(path);
    if (!file.rename(destination)) {
        qCWarning(lcLeftOverRecordings)
            << "Could not file" << path << "in" << recordingsFolder << ":" << file.errorString();
        return std::nullopt;
    }
    return destination;
}

std::optional<QDateTime> startOf(const QString &fileName)
{
    // The coordinator's own names: the start in UTC with the colons made dashes.
    static const QRegularExpression name(QStringLiteral(
        "^recording-(\\d{4}-\\d{2}-\\d{2})T(\\d{2})-(\\d{2})-(\\d{2})Z\\.[A-Za-z0-9]+$"));
    const QRegularExpressionMatch match = name.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    return parseInternetDateTime(match.captured(1) + u'T' + match.captured(2) + u':' +
                                 match.captured(3) + u':' + match.captured(4) + u'Z');
}

QString recoveredMessage(int count)
{
    return QStringLiteral("Recovered %1 from the last session").arg(countedNoun(count, u"recording"));
}

Outcome recover(const QString &temporaryFolder, const QString &recordingsFolder)
{
    Outcome outcome;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QString &folder : RecordingRecovery::leftOverFolders(temporaryFolder)) {
        // A recording takes its lock a moment after it made its folder.
        const QString lockPath = QDir(folder).filePath(lockFileName);
        if (!QFileInfo::exists(lockPath) &&
            QFileInfo(folder).lastModified().secsTo(now) < freshFolderSeconds)
            continue;
        QLockFile lock(lockPath);
        // Only a lock of a process that has gone counts as stale, however old it is.
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0)) {
            // A lock that names no process (cut short by a power loss) is nobody's.
            qint64 pid = 0;
            QString host;
            QString application;
            if (lock.error() != QLockFile::LockFailedError ||
                lock.getLockInfo(&pid, &host, &application) || !lock.removeStaleLockFile() ||
                !lock.tryLock(0))
                continue;
        }
        const QString staging = QDir(folder).filePath(QStringLiteral("recovered"));
        QDir(staging).removeRecursively();
        if (!QDir().mkdir(staging)) {
            qCWarning(lcLeftOverRecordings) << "Cannot examine" << folder;
            continue;
        }
        bool keep = false;
        int filedHere = 0;
        for (const RecordingRecovery::Recovered &found :
             RecordingRecovery::recoverFolder(folder, staging)) {
            if (found.path.isEmpty())
                continue;
            const QFileInfo source(found.source);
            const QDateTime start = startOf(source.fileName()).value_or(source.lastModified());
            if (const std::optional<QString> filed = fileAs(found.path, recordingsFolder, start)) {
                outcome.filed << *filed;
                ++filedHere;
            } else {
                keep = true;
            }
        }
        lock.unlock();
        if (keep) {
            // Tried again at the next start.
            QDir(staging).removeRecursively();
            continue;
        }
        if (QDir(folder).removeRecursively() && filedHere == 0)
            ++outcome.removed;
    }
    return outcome;
}

int removeStaleTrims(const QString &folder, qint64 quietSeconds)
{
    int removed = 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QFileInfoList trims = QDir(folder).entryInfoList(
        {QStringLiteral(".trim-*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &trim : trims) {
        if (trim.lastModified().secsTo(now) < quietSeconds)
            continue;
        if (QFile::remove(trim.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

} // namespace LeftOverRecordings
