#include "toursync/SyncUploadStore.h"

#include "foundation/AtomicFile.h"
#include "toursync/TourSyncLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace {

const QString queueName = QStringLiteral("queue.json");
const QString blobsName = QStringLiteral("blobs");

std::optional<QByteArray> readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void requireFingerprint(const QString &sha256)
{
    if (!isSyncFingerprint(sha256))
        throw FileWriteError(QStringLiteral("\"%1\" is not a file fingerprint.").arg(sha256));
}

} // namespace

QString SyncUploadStore::defaultRoot()
{
    const QString fromEnvironment = qEnvironmentVariable("ORVELO_SYNC_UPLOADS_ROOT");
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(QDir(fromEnvironment).absolutePath());
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/OrveloCapture/sync-uploads");
}

SyncUploadStore::SyncUploadStore(QString root) : m_root(std::move(root)) {}

QString SyncUploadStore::blobPath(const QString &sha256) const
{
    return m_root + u'/' + blobsName + u'/' + sha256;
}

SyncUploadQueueState &SyncUploadStore::loadedLocked()
{
    if (m_state)
        return *m_state;
    const QString path = m_root + u'/' + queueName;
    std::optional<SyncUploadQueueState> loaded;
    if (QFileInfo::exists(path)) {
        if (const std::optional<QByteArray> bytes = readWhole(path))
            loaded = SyncUploadQueueState::decode(*bytes);
        if (!loaded) {
            // Kept aside rather than replaced by the next save, so it can be looked at.
            const QString aside =
                path + QStringLiteral(".bad-") +
                QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
            QString target = aside;
            for (int n = 2; QFileInfo::exists(target) && n <= 100; ++n)
                target = aside + u'-' + QString::number(n);
            if (QFile::rename(path, target))
                qCWarning(lcTourSync, "Upload queue %s does not decode; moved aside as %s",
                          qUtf8Printable(queueName), qUtf8Printable(QFileInfo(target).fileName()));
            else
                qCWarning(lcTourSync,
                          "Upload queue %s does not decode and could not be moved aside; "
                          "the next change replaces it",
                          qUtf8Printable(queueName));
        }
    }
    m_state = loaded.value_or(SyncUploadQueueState{});
    sweepStrayBlobs(*m_state);
    return *m_state;
}

void SyncUploadStore::saveLocked()
{
    if (!m_state)
        return;
    try {
        writeFileAtomically(m_root + u'/' + queueName, m_state->encode());
    } catch (const FileWriteError &error) {
        qCWarning(lcTourSync, "Could not save the upload queue: %s", error.what());
    }
}

void SyncUploadStore::sweepStrayBlobs(const SyncUploadQueueState &state)
{
    QDir blobs(m_root + u'/' + blobsName);
    if (!blobs.exists())
        return;
    const QFileInfoList found =
        blobs.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : found) {
        if (state.files.contains(info.fileName()))
            continue;
        // A link goes, never what it points to.
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

void SyncUploadStore::writeBlobIfMissing(const QString &sha256, const QByteArray &data)
{
    requireFingerprint(sha256);
    const QFileInfo existing(blobPath(sha256));
    // The name is the content's hash, so a blob of the right size is taken as it is.
    if (existing.isFile() && existing.size() == data.size())
        return;
    writeFileAtomically(existing.filePath(), data);
}

void SyncUploadStore::replaceBlob(const QString &sha256, const QByteArray &data)
{
    requireFingerprint(sha256);
    writeFileAtomically(blobPath(sha256), data);
}

bool SyncUploadStore::hasBlob(const QString &sha256) const
{
    return isSyncFingerprint(sha256) && QFileInfo(blobPath(sha256)).isFile();
}
