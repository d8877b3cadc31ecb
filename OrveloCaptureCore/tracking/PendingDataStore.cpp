#include "tracking/PendingDataStore.h"

#include "foundation/AtomicFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>

#include <sys/stat.h>

namespace {

Q_LOGGING_CATEGORY(lcPending, "com.orvelo.capture.PendingStore")

const QString activitiesName = QStringLiteral("activities.json");
const QString screenshotsName = QStringLiteral("screenshots.json");
const QString ownerName = QStringLiteral("owner.json");
const QString heldName = QStringLiteral("held");

QString heldKey(const QByteArray &ownerJson)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(ownerJson, QCryptographicHash::Sha256).toHex().left(16));
}

// Changes with every atomic replacement (a new inode) and every other write.
QByteArray identityOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return QByteArray::number(quint64(info.st_ino)) + ':' + QByteArray::number(qint64(info.st_size)) +
           ':' + QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qint64(info.st_mtim.tv_nsec));
}

std::optional<QByteArray> readPendingFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

QByteArray QueueOwner::toJson() const
{
    const QJsonObject object{{QStringLiteral("server"), serverAddress},
                             {QStringLiteral("database"), database},
                             {QStringLiteral("user"), userName}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QueueOwner> QueueOwner::fromJson(const QByteArray &json)
{
    try {
        const RecordReader r(parseJsonObject(json));
        return QueueOwner{r.required<QString>(u"server"), r.value<QString>(u"database", {}),
                          r.value<QString>(u"user", {})};
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

PendingDataStore::PendingDataStore(QString folder) : m_folder(std::move(folder))
{
    // A folder that cannot be made shows up as failed saves, which are logged.
    QDir().mkpath(m_folder);
}

QString PendingDataStore::path(const QString &name) const
{
    return m_folder + u'/' + name;
}

QString PendingDataStore::activitiesFile() const
{
    return path(activitiesName);
}

QString PendingDataStore::screenshotsFile() const
{
    return path(screenshotsName);
}

QList<ActivityEntry> PendingDataStore::loadActivities()
{
    return load<ActivityEntry>(activitiesFile());
}

QList<ScreenshotUploadRequest> PendingDataStore::loadScreenshots()
{
    return load<ScreenshotUploadRequest>(screenshotsFile());
}

bool PendingDataStore::saveActivities(const QList<ActivityEntry> &entries)
{
    return save(activitiesFile(), entries);
}

bool PendingDataStore::saveScreenshots(const QList<ScreenshotUploadRequest> &entries)
{
    return save(screenshotsFile(), entries);
}

template<typename Entry>
QList<Entry> PendingDataStore::load(const QString &file, bool *accounted)
{
    if (accounted)
        *accounted = true;
    if (!QFileInfo::exists(file))
        return {};
    QList<Entry> entries;
    QString problem;
    const QByteArray identity = identityOf(file);
    if (const std::optional<QByteArray> bytes = readPendingFile(file); !bytes) {
        problem = QStringLiteral("the file cannot be read");
    } else {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
        if (error.error != QJsonParseError::NoError) {
            problem = QStringLiteral("not valid JSON: %1").arg(error.errorString());
        } else if (!document.isArray()) {
            problem = QStringLiteral("not a JSON array");
        } else {
            const QJsonArray array = document.array();
            entries.reserve(array.size());
            for (qsizetype i = 0; i < array.size(); ++i) {
                try {
                    entries.append(
                        Entry::decode(RecordReader(array.at(i).toVariant(), QStringLiteral("[%1]").arg(i))));
                } catch (const DecodingError &e) {
                    if (problem.isEmpty())
                        problem = QString::fromUtf8(e.what());
                }
            }
        }
    }
    if (problem.isEmpty()) {
        if (identityOf(file) == identity)
            m_known.insert(file, identity);
        return entries;
    }
    m_known.remove(file);
    // The entries that decode stay queued; the file itself is kept aside untouched.
    const bool keptAside = setAside(file, problem);
    if (accounted)
        *accounted = keptAside;
    if (keptAside && !entries.isEmpty())
        save(file, entries);
    return entries;
}

template<typename Entry>
bool PendingDataStore::save(const QString &file, const QList<Entry> &entries)
{
    QVariantList list;
    list.reserve(entries.size());
    for (const Entry &entry : entries)
        list.append(RecordWriter::toVariant(entry));
    return write(file, QJsonDocument(QJsonArray::fromVariantList(list)).toJson(QJsonDocument::Compact));
}

bool PendingDataStore::write(const QString &file, const QByteArray &json)
{
    const QString name = QFileInfo(file).fileName();
    if (m_unmovable.contains(file) &&
        !setAside(file, QStringLiteral("it did not decode when it was read"))) {
        qCCritical(lcPending, "Failed to save to %s: %s", qUtf8Printable(name),
                   "the file there does not decode and could not be moved aside");
        return false;
    }
    try {
        writeFileAtomically(file, json);
    } catch (const FileWriteError &e) {
        qCCritical(lcPending, "Failed to save to %s: %s", qUtf8Printable(name), e.what());
        return false;
    }
    m_known.insert(file, identityOf(file));
    return true;
}

bool PendingDataStore::appendScreenshot(const ScreenshotUploadRequest &request)
{
    const QString file = screenshotsFile();
    const QByteArray entry = encodeJsonRecord(request);
    if (!QFileInfo::exists(file))
        return write(file, '[' + entry + ']');
    // Decoding a queue of a few hundred images costs far more than the capture; a file
    // known whole and unchanged since is extended as text. Anything else goes the long
    // way, which also sets an undecodable file aside before it is written.
    std::optional<QByteArray> bytes;
    if (const QByteArray identity = identityOf(file); !identity.isEmpty() && m_known.value(file) == identity)
        bytes = readPendingFile(file);
    if (!bytes || identityOf(file) != m_known.value(file) || !bytes->trimmed().endsWith(']')) {
        QList<ScreenshotUploadRequest> entries = loadScreenshots();
        entries.append(request);
        return saveScreenshots(entries);
    }
    QByteArray json = bytes->trimmed();
    json.chop(1); // the closing "]"
    if (json.trimmed() != "[")
        json += ',';
    json += entry;
    json += ']';
    return write(file, json);
}

bool PendingDataStore::removeLeadingScreenshot(const ScreenshotUploadRequest &request)
{
    const QString file = screenshotsFile();
    const QByteArray identity = identityOf(file);
    if (identity.isEmpty() || m_known.value(file) != identity)
        return false;
    const std::optional<QByteArray> bytes = readPendingFile(file);
    if (!bytes || identityOf(file) != identity)
        return false;
    // The entry as this store writes it, ending where the next one or the array does.
    const QByteArray head = '[' + encodeJsonRecord(request);
    if (!bytes->startsWith(head) || bytes->size() <= head.size())
        return false;
    const char next = bytes->at(head.size());
    if (next == ']')
        return write(file, "[]");
    if (next != ',')
        return false;
    return write(file, '[' + bytes->mid(head.size() + 1));
}

bool PendingDataStore::setAside(const QString &file, const QString &problem)
{
    if (!QFileInfo::exists(file)) {
        m_unmovable.remove(file);
        return true;
    }
    const QString base = file + QStringLiteral(".corrupt-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString target = attempt == 1 ? base : base + u'-' + QString::number(attempt);
        // rename() never replaces an existing file, so an earlier copy is never lost.
        if (QFile::rename(file, target)) {
            qCCritical(lcPending, "Queue file %s does not decode (%s); moved aside as %s",
                       qUtf8Printable(QFileInfo(file).fileName()), qUtf8Printable(problem),
                       qUtf8Printable(QFileInfo(target).fileName()));
            m_unmovable.remove(file);
            return true;
        }
        if (!QFileInfo::exists(target))
            break;
    }
    qCCritical(lcPending, "Queue file %s does not decode (%s) and could not be moved aside",
               qUtf8Printable(QFileInfo(file).fileName()), qUtf8Printable(problem));
    m_unmovable.insert(file);
    return false;
}

std::optional<QueueOwner> PendingDataStore::owner() const
{
    const std::optional<QByteArray> bytes = readPendingFile(path(ownerName));
    return bytes ? QueueOwner::fromJson(*bytes) : std::nullopt;
}

QString PendingDataStore::heldFolderFor(const QueueOwner &owner) const
{
    return path(heldName) + u'/' + heldKey(owner.toJson());
}

bool PendingDataStore::writeOwner(const QueueOwner &owner)
{
    try {
        writeFileAtomically(path(ownerName), owner.toJson());
    } catch (const FileWriteError &e) {
        qCCritical(lcPending, "Failed to save to %s: %s", qUtf8Printable(ownerName), e.what());
        return false;
    }
    return true;
}

bool PendingDataStore::isEmpty()
{
    return loadActivities().isEmpty() && loadScreenshots().isEmpty();
}

template<typename Entry>
bool PendingDataStore::moveFile(PendingDataStore &from, PendingDataStore &to, const QString &name,
                                bool fromFirst)
{
    const QString source = from.path(name);
    const QString target = to.path(name);
    if (!QFileInfo::exists(source))
        return true;
    if (!QFileInfo::exists(target)) {
        QDir().mkpath(to.m_folder);
        if (QFile::rename(source, target))
            return true;
    }
    // A source that could not be read whole, nor set aside, stays where it is: its
    // bytes are all there is of the entries that did not decode.
    bool accounted = false;
    const QList<Entry> moving = from.load<Entry>(source, &accounted);
    if (!accounted)
        return false;
    const QList<Entry> staying = to.load<Entry>(target);
    if (!to.save(target, fromFirst ? moving + staying : staying + moving))
        return false;
    QFile::remove(source);
    return true;
}

bool PendingDataStore::moveQueue(PendingDataStore &from, PendingDataStore &to, bool fromFirst)
{
    const bool activities = moveFile<ActivityEntry>(from, to, activitiesName, fromFirst);
    const bool screenshots = moveFile<ScreenshotUploadRequest>(from, to, screenshotsName, fromFirst);
    return activities && screenshots;
}

bool PendingDataStore::claimFor(const QueueOwner &current)
{
    const std::optional<QByteArray> ownerJson = readPendingFile(path(ownerName));
    const std::optional<QueueOwner> previous = ownerJson ? QueueOwner::fromJson(*ownerJson) : std::nullopt;
    // Entries queued before queues had owners have only ever known this installation's
    // connection; they are adopted by the current one.
    if (ownerJson && previous != current && !isEmpty()) {
        if (!previous)
            qCWarning(lcPending, "The queue's owner.json does not decode; its entries are held aside");
        const QByteArray key = previous ? previous->toJson() : *ownerJson;
        PendingDataStore held(path(heldName) + u'/' + heldKey(key));
        // The owner goes first, so a held folder always says whose entries it holds.
        try {
            writeFileAtomically(held.path(ownerName), *ownerJson);
        } catch (const FileWriteError &e) {
            qCCritical(lcPending, "Failed to save to %s: %s", qUtf8Printable(ownerName), e.what());
            return false;
        }
        // Entries held earlier under the same owner are the older ones.
        if (!moveQueue(*this, held, false))
            return false;
    }
    if (previous != current && !writeOwner(current))
        return false;
    restoreHeldFor(current);
    return true;
}

void PendingDataStore::restoreHeldFor(const QueueOwner &current)
{
    const QString folder = heldFolderFor(current);
    if (!QFileInfo::exists(folder))
        return;
    if (owner() != current) {
        if (!isEmpty() || !writeOwner(current))
            return;
    }
    PendingDataStore held(folder);
    if (!moveQueue(held, *this, true))
        return;
    QFile::remove(held.path(ownerName));
    QDir().rmdir(folder);
    QDir().rmdir(path(heldName));
    qCInfo(lcPending, "Brought back the queue held for %s", qUtf8Printable(current.serverAddress));
}
