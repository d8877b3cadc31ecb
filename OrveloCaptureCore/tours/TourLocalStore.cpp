#include "tours/TourLocalStore.h"

#include "annotation/AnnotationDocument.h"
#include "annotation/OrvCapDocument.h"
#include "annotation/OrvCapIOError.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/OffThread.h"
#include "foundation/Sha256.h"
#include "tours/OrvTourDocument.h"
#include "tours/RecordedTourStepList.h"
#include "tours/ShotId.h"
#include "tours/SopSharePrivacy.h"
#include "tours/SopShareRefusedError.h"
#include "tours/TourJson.h"

#include <atomic>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMap>
#include <QMutex>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

Q_LOGGING_CATEGORY(lcTourStore, "com.orvelo.capture.TourLocalStore")

namespace {

const QString originalsFolder = QStringLiteral("originals");
const QString annotatedFolder = QStringLiteral("annotated");
const QString statesFolder = QStringLiteral("annotation_state");
const QString reportFolder = QStringLiteral("report");
const QString pngExtension = QStringLiteral(".png");
const QString stateExtension = QStringLiteral(".plist");
const QString metadataFile = QStringLiteral("metadata.json");

// Originals are decoded only up to the size an annotation document accepts, since a
// decoded original becomes one's base image.
constexpr qint64 maxOriginalBytes = OrvCapDocument::maxFileBytes;

void requireShotId(const QString &shotId)
{
    if (!isValidShotId(shotId))
        throw TourLocalStoreError::invalidIdentifier();
}

void makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw FileWriteError(QStringLiteral("Could not create the folder %1.").arg(path));
}

// The files of the record's shots in `folder`, by shot id. A shot's file is "<id>" +
// `extension` as the store writes it or, failing that, the last listed regular file whose
// name without its last extension is the id (an original may have come in as "<id>.jpg").
// Nothing else there is the tour's: a hidden file a file manager dropped, "s1 (copy).png",
// the leftover "s1.png.XXXXXX" of an interrupted write, a subfolder or a link. Those are
// left out with a log line, since one such name in a document is not a shot id.
struct ShotFiles
{
    QMap<QString, QByteArray> files;
    // Shots whose file exists but cannot be read (or is no regular file).
    QSet<QString> unreadable;
};

ShotFiles readShotFiles(const QString &folder, const QString &extension,
                        const QSet<QString> &shotIds)
{
    QHash<QString, QFileInfo> chosen;
    QSet<QString> notRegular;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString stem = dot > 0 ? name.left(dot) : name;
        if (!shotIds.contains(stem)) {
            qCInfo(lcTourStore, "Not packing %s: it belongs to no screenshot of the tour",
                   qUtf8Printable(entry.filePath()));
            continue;
        }
        const bool canonical = name == stem + extension;
        if (entry.isSymLink() || !entry.isFile()) {
            // A link would pack whatever it points to; a pipe would block the read.
            qCWarning(lcTourStore, "Not packing %s: not a regular file",
                      qUtf8Printable(entry.filePath()));
            if (canonical)
                notRegular.insert(stem);
            continue;
        }
        const auto taken = chosen.constFind(stem);
        if (taken != chosen.cend() && taken->fileName() == stem + extension) {
            qCInfo(lcTourStore, "Not packing %s: %s is the screenshot's file",
                   qUtf8Printable(entry.filePath()), qUtf8Printable(taken->fileName()));
            continue;
        }
        chosen.insert(stem, entry);
    }

    ShotFiles result;
    result.unreadable = notRegular;
    for (auto it = chosen.cbegin(); it != chosen.cend(); ++it) {
        if (notRegular.contains(it.key()))
            continue;
        QFile file(it->filePath());
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        if (!file.isOpen() || file.error() != QFileDevice::NoError) {
            qCWarning(lcTourStore, "Could not read %s: %s", qUtf8Printable(it->filePath()),
                      qUtf8Printable(file.errorString()));
            result.unreadable.insert(it.key());
            continue;
        }
        result.files.insert(it.key(), bytes);
    }
    return result;
}

QSet<QString> shotIdsOf(const TourLocalMetadata &record)
{
    QSet<QString> ids;
    for (const TourShot &shot : record.shots) {
        if (isValidShotId(shot.id))
            ids.insert(shot.id);
    }
    return ids;
}

std::atomic<qint64> packLimit{OrvTourDocument::maxBytes};

qint64 payloadBytes(const QMap<QString, QByteArray> &files)
{
    qint64 total = 0;
    for (const QByteArray &bytes : files)
        total += bytes.size();
    return total;
}

// Encodes and writes atomically, refusing before the destination is touched a document
// that the opener would refuse: replacing the last good file with it loses the SOP.
void writeDocument(const QString &destination, const OrvTourDocument &document)
{
    const qint64 limit = packLimit.load();
    const qint64 images = payloadBytes(document.originals) + payloadBytes(document.annotated) +
                          payloadBytes(document.annotationStates) +
                          (document.reportImages ? payloadBytes(*document.reportImages) : 0);
    if (images > limit)
        throw TourLocalStoreError::documentTooLarge(limit);
    const QByteArray encoded = document.encode();
    if (encoded.size() > limit)
        throw TourLocalStoreError::documentTooLarge(limit);
    writeFileAtomically(destination, encoded);
}

void refuseWhileCheckPending(const TourLocalMetadata &record)
{
    for (const TourShot &shot : record.shots) {
        if (shot.isPersonalDataCheckPending())
            throw SopShareRefusedError(SopShareRefusedError::Kind::PersonalDataCheckPending);
    }
}

// The whole of a document file, refusing one larger than a document may be. Only a
// regular file: a pipe or a device named "*.orvtour" would block or never end.
QByteArray readDocumentFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        throw OrveloError(QStringLiteral("Could not read %1: it is not a regular file.").arg(path));
    QFile file(path);
    if (file.size() > OrvTourDocument::maxBytes)
        throw DecodingError(QStringLiteral("The file is larger than a tour document may be."));
    if (!file.open(QIODevice::ReadOnly))
        throw OrveloError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    // One byte past the bound: the file may have grown since its size was taken.
    QByteArray bytes = file.read(OrvTourDocument::maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw OrveloError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    if (bytes.size() > OrvTourDocument::maxBytes)
        throw DecodingError(QStringLiteral("The file is larger than a tour document may be."));
    return bytes;
}

void writeFolderFiles(const QString &folder, const QMap<QString, QByteArray> &files,
                      const QString &extension)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeFileAtomically(folder + u'/' + it.key() + extension, it.value());
}

void writeImage(const QString &path, const QByteArray &png)
{
    try {
        writeFileAtomically(path, png);
    } catch (const FileWriteError &error) {
        qCWarning(lcTourStore, "Could not write %s: %s", qUtf8Printable(path), error.what());
        throw TourLocalStoreError::imageWriteFailed(error.userFacingMessage());
    }
}

QByteArray encodePNG(const QImage &image)
{
    std::optional<QByteArray> png = AnnotationDocument::encodePNG(image);
    if (!png)
        throw TourLocalStoreError::imageEncodingFailed();
    return *std::move(png);
}

// The first image in the bytes, whatever format their file name claims; null when
// there is none or it is larger than an annotation document takes.
QImage decodeImage(const QByteArray &bytes)
{
    try {
        return AnnotationDocument::decodeImage(bytes);
    } catch (const OrvCapIOError &) {
        return {};
    }
}

QString fingerprintOfFile(const QString &path)
{
    try {
        return sha256HexOfFile(path);
    } catch (const Sha256Error &) {
        return TourLocalStore::unreadableFingerprint;
    }
}

// Only the fingerprint, for deciding whether an original is still the same; nothing
// when there is no original file.
std::optional<QString> fingerprintOfOriginal(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    // A folder or a pipe in its place would fail or block a read.
    if (!info.isFile())
        return TourLocalStore::unreadableFingerprint;
    return fingerprintOfFile(path);
}

TourLocalStore::OriginalForCheck inspectOriginal(const QString &path)
{
    using Kind = TourLocalStore::OriginalForCheck::Kind;
    TourLocalStore::OriginalForCheck found;
    const QFileInfo info(path);
    if (!info.exists())
        return found;
    found.kind = Kind::Undecodable;
    found.fingerprint = TourLocalStore::unreadableFingerprint;
    if (!info.isFile())
        return found;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    // Read one byte past the bound: the file may grow between the check and the read.
    const QByteArray bytes = file.read(maxOriginalBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return found;
    if (bytes.size() > maxOriginalBytes) {
        found.fingerprint = fingerprintOfFile(path);
        return found;
    }
    found.fingerprint = TourLocalStore::fingerprint(bytes);
    found.image = decodeImage(bytes);
    if (!found.image.isNull())
        found.kind = Kind::Image;
    return found;
}

struct EncodedAnnotated
{
    QByteArray png;
    QByteArray state;
};

// Both are encoded before anything is written, so a failure of either writes nothing.
EncodedAnnotated encodeAnnotated(const QImage &image, const AnnotationDocument &state)
{
    EncodedAnnotated encoded;
    encoded.png = encodePNG(image);
    encoded.state = state.encodeOrvCap();
    return encoded;
}

qsizetype shotIndex(const TourLocalMetadata &metadata, const QString &shotId)
{
    for (qsizetype i = 0; i < metadata.shots.size(); ++i) {
        if (metadata.shots[i].id == shotId)
            return i;
    }
    return -1;
}

} // namespace

QString TourLocalStore::toursRoot()
{
    const QString fromEnvironment = qEnvironmentVariable("ORVELO_TOURS_ROOT");
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(QDir(fromEnvironment).absolutePath());
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/OrveloCapture/tours");
}

QString TourLocalStore::directoryFor(const QString &tourId)
{
    // Only a UUID: "incoming" (the push folders) or "../x" must never become a tour.
    if (tourId.size() != 36 || QUuid::fromString(tourId).isNull())
        throw TourLocalStoreError::invalidIdentifier();
    return toursRoot() + u'/' + tourId;
}

QString TourLocalStore::newTourId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString TourLocalStore::defaultTourName(const QDateTime &now)
{
    return QStringLiteral("Tour ") + QLocale().toString(now.toLocalTime(), QLocale::ShortFormat);
}

void TourLocalStore::createTourFolders(const QString &directory)
{
    makeFolder(directory);
    for (const QString &folder : {originalsFolder, annotatedFolder, statesFolder})
        makeFolder(directory + u'/' + folder);
}

QString TourLocalStore::fingerprint(QByteArrayView bytes)
{
    return sha256Hex(bytes);
}

TourLocalStore::TourLocalStore(Token, QString directory, TourLocalMetadata metadata,
                               std::shared_ptr<Clock> clock)
    : m_directory(std::move(directory)), m_metadata(std::move(metadata)), m_clock(std::move(clock)),
      m_queue(queueFor(m_directory))
{
    if (!m_clock)
        m_clock = std::make_shared<SystemClock>();
}

TourLocalStore::~TourLocalStore() = default;

std::shared_ptr<TourLocalStore> TourLocalStore::open(const QString &directory,
                                                     TourLocalMetadata metadata,
                                                     std::shared_ptr<Clock> clock)
{
    try {
        checkTourIdentifiers(metadata);
    } catch (const OrvTourIOError &) {
        throw TourLocalStoreError::invalidIdentifier();
    }
    return std::make_shared<TourLocalStore>(Token{}, directory, std::move(metadata),
                                            std::move(clock));
}

QCoro::Task<std::shared_ptr<TourLocalStore>>
TourLocalStore::createBlank(std::shared_ptr<Clock> clock)
{
    if (!clock)
        clock = std::make_shared<SystemClock>();
    const QString id = newTourId();
    const QString directory = directoryFor(id);
    const QDateTime now = clock->now();

    TourLocalMetadata metadata;
    metadata.id = id;
    metadata.name = defaultTourName(now);
    metadata.createdAt = now;
    metadata.lastModifiedAt = now;
    auto store = std::make_shared<TourLocalStore>(Token{}, directory, metadata, clock);

    const QByteArray json = TourJsonEncoder::encode(metadata);
    auto work = [directory = directory, json = json] {
        createTourFolders(directory);
        writeFileAtomically(directory + u'/' + metadataFile, json);
        return true;
    };
    co_await runOffThread(work);
    co_return store;
}

QCoro::Task<> TourLocalStore::exportAsOrvTour(const QString &path)
{
    auto self = shared_from_this();
    const QString destination = path;
    auto job = [self, destination]() -> QCoro::Task<> {
        // The record is taken in the same turn as the folder, so no save of this store
        // comes in between.
        TourLocalMetadata record = self->m_metadata;
        const QString directory = self->m_directory;
        auto work = [record = std::move(record), directory = directory, destination = destination] {
            const QSet<QString> ids = shotIdsOf(record);
            const ShotFiles originals =
                readShotFiles(directory + u'/' + originalsFolder, pngExtension, ids);
            // Packing over the last good file without a screenshot would lose it for good.
            for (const TourShot &shot : record.shots) {
                if (shot.hasOriginal && !shot.isSection() && !originals.files.contains(shot.id))
                    throw TourLocalStoreError::originalMissing(shot.label.isEmpty() ? shot.id
                                                                                    : shot.label);
            }
            OrvTourDocument document;
            document.metadata = record;
            document.originals = originals.files;
            document.annotated =
                readShotFiles(directory + u'/' + annotatedFolder, pngExtension, ids).files;
            document.annotationStates =
                readShotFiles(directory + u'/' + statesFolder, stateExtension, ids).files;
            QMap<QString, QByteArray> report =
                readShotFiles(directory + u'/' + reportFolder, pngExtension, ids).files;
            if (!report.isEmpty())
                document.reportImages = std::move(report);
            writeDocument(destination, document);
            return true;
        };
        co_await runOffThread(work);
    };
    co_await m_queue->run(job);
}

qint64 TourLocalStore::maxPackedBytes()
{
    return packLimit.load();
}

void TourLocalStore::setMaxPackedBytes(qint64 bytes)
{
    packLimit.store(bytes > 0 ? std::min<qint64>(bytes, OrvTourDocument::maxBytes)
                              : OrvTourDocument::maxBytes);
}

QCoro::Task<std::shared_ptr<TourLocalStore>>
TourLocalStore::openOrvTour(const QString &path, std::shared_ptr<Clock> clock,
                            const QString &directory)
{
    if (!clock)
        clock = std::make_shared<SystemClock>();
    const QString source = path;
    // The folder's queue is taken before the document is read: a repack of an older
    // store of this tour still waiting there writes the document first.
    QString folder = directory;
    if (folder.isEmpty()) {
        auto peek = [source = source]() -> QString {
            try {
                return directoryFor(OrvTourHeader::read(source).metadata.id);
            } catch (const std::exception &) {
                return QString(); // the full read below says why
            }
        };
        folder = co_await runOffThread(peek);
    }
    const std::shared_ptr<SerialExecutor> queue =
        folder.isEmpty() ? std::make_shared<SerialExecutor>() : queueFor(folder);
    auto work = [source = source, into = directory] {
        // Checks version and identifiers before the folder is touched.
        const OrvTourDocument document = OrvTourDocument::decode(readDocumentFile(source));
        QString directory = into;
        if (directory.isEmpty()) {
            directory = directoryFor(document.metadata.id);
            // Another file of the same tour id must not wipe the folder a composer edits.
            if (isWorkingFolderHeld(document.metadata.id))
                throw TourLocalStoreError::folderInUse();
        }
        QDir(directory).removeRecursively();
        createTourFolders(directory);
        writeFolderFiles(directory + u'/' + originalsFolder, document.originals, pngExtension);
        writeFolderFiles(directory + u'/' + annotatedFolder, document.annotated, pngExtension);
        writeFolderFiles(directory + u'/' + statesFolder, document.annotationStates,
                         stateExtension);
        if (document.reportImages && !document.reportImages->isEmpty()) {
            makeFolder(directory + u'/' + reportFolder);
            writeFolderFiles(directory + u'/' + reportFolder, *document.reportImages, pngExtension);
        }
        writeFileAtomically(directory + u'/' + metadataFile,
                            TourJsonEncoder::encode(document.metadata));
        return std::make_pair(directory, document.metadata);
    };
    auto job = [work = work]() -> QCoro::Task<std::pair<QString, TourLocalMetadata>> {
        co_return co_await runOffThread(work);
    };
    std::pair<QString, TourLocalMetadata> unpacked = co_await queue->run(job);
    co_return std::make_shared<TourLocalStore>(Token{}, unpacked.first, std::move(unpacked.second),
                                               std::move(clock));
}

std::shared_ptr<SerialExecutor> TourLocalStore::queueFor(const QString &directory)
{
    // GUI thread only, like the stores.
    static QHash<QString, std::weak_ptr<SerialExecutor>> queues;
    const QString key = QDir::cleanPath(directory);
    if (std::shared_ptr<SerialExecutor> live = queues.value(key).lock())
        return live;
    queues.removeIf([](const auto &entry) { return entry.value().expired(); });
    auto made = std::make_shared<SerialExecutor>();
    queues.insert(key, made);
    return made;
}

namespace {

QMutex folderHoldsMutex;
QHash<QString, int> folderHolds;

} // namespace

TourLocalStore::FolderHold TourLocalStore::holdWorkingFolder(const QString &tourId)
{
    const QString id = tourId;
    {
        const QMutexLocker lock(&folderHoldsMutex);
        ++folderHolds[id];
    }
    return FolderHold(nullptr, [id](const void *) {
        const QMutexLocker lock(&folderHoldsMutex);
        if (--folderHolds[id] <= 0)
            folderHolds.remove(id);
    });
}

bool TourLocalStore::isWorkingFolderHeld(const QString &tourId)
{
    const QMutexLocker lock(&folderHoldsMutex);
    return folderHolds.contains(tourId);
}

QCoro::Task<RecordedTourCreateRequest> TourLocalStore::buildCreateRequest(bool forCreate)
{
    auto self = shared_from_this();
    auto job = [self, forCreate]() -> QCoro::Task<RecordedTourCreateRequest> {
        TourLocalMetadata record = self->m_metadata;
        refuseWhileCheckPending(record);
        auto work = [record = std::move(record), directory = self->m_directory, forCreate] {
            RecordedTourCreateRequest request;
            request.name = record.name;
            request.summary = record.summary;
            request.description = record.description;
            request.categoryId = record.categoryId;
            request.tagIds = record.tagIds;
            request.url = record.url;
            request.steps =
                buildRecordedTourSteps(record.shots, record.steps, directory, forCreate);
            return request;
        };
        co_return co_await runOffThread(work);
    };
    co_return co_await m_queue->run(job);
}

QCoro::Task<> TourLocalStore::exportShareableOrvTour(const QString &path)
{
    auto self = shared_from_this();
    const QString destination = path;
    auto job = [self, destination]() -> QCoro::Task<> {
        TourLocalMetadata record = self->m_metadata;
        refuseWhileCheckPending(record);
        auto work = [record = std::move(record), directory = self->m_directory, destination] {
            QSet<QString> imageShots;
            for (const TourShot &shot : record.shots) {
                if (!shot.isSection())
                    imageShots.insert(shot.id);
            }
            OrvTourDocument document;
            document.originals =
                readShotFiles(directory + u'/' + originalsFolder, pngExtension, imageShots).files;
            const ShotFiles states =
                readShotFiles(directory + u'/' + statesFolder, stateExtension, imageShots);
            document.annotationStates = states.files;
            document.annotated =
                readShotFiles(directory + u'/' + annotatedFolder, pngExtension, imageShots).files;

            // Covers that could be removed again never leave this computer: the covered
            // image takes the original's place and the editable state stays behind. A
            // state that exists but cannot be read may hide content, as for the server.
            for (const QString &id : imageShots) {
                const auto state = document.annotationStates.constFind(id);
                const bool covered =
                    states.unreadable.contains(id) || (state != document.annotationStates.cend() &&
                                                       SopSharePrivacy::hasRedaction(*state));
                if (!covered)
                    continue;
                const auto coveredImage = document.annotated.constFind(id);
                if (coveredImage == document.annotated.cend())
                    throw SopShareRefusedError(SopShareRefusedError::Kind::CoveredImageMissing);
                if (document.originals.contains(id))
                    document.originals.insert(id, *coveredImage);
                document.annotationStates.remove(id);
            }

            QMap<QString, QByteArray> report =
                readShotFiles(directory + u'/' + reportFolder, pngExtension, imageShots).files;
            if (!report.isEmpty())
                document.reportImages = std::move(report);
            document.metadata = record;
            writeDocument(destination, document);
            return true;
        };
        co_await runOffThread(work);
    };
    co_await m_queue->run(job);
}

namespace {

// The tour ids of the SOP files in `folder` but `except`. Files that cannot be read name
// none; the library does not list them either.
QSet<QString> tourIdsIn(const QString &folder, const QString &except)
{
    QSet<QString> ids;
    const QString skipped = QFileInfo(except).absoluteFilePath();
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.") + OrvTourDocument::fileExtension},
                                   QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &file : files) {
        if (file.absoluteFilePath() == skipped || file.size() == 0 || !file.isFile())
            continue;
        try {
            ids.insert(OrvTourHeader::read(file.absoluteFilePath()).metadata.id);
        } catch (const std::exception &) {
        }
    }
    return ids;
}

} // namespace

void TourLocalStore::copyImportedOrvTour(const QString &source, const QString &destination,
                                         bool personalDataCheckPending)
{
    const QByteArray bytes = readDocumentFile(source);
    OrvTourDocument document = OrvTourDocument::decode(bytes);
    // A copy of a SOP that is already in the library (an export coming back) would share
    // its working folder: opening one would wipe the folder under the other. It gets an
    // identity of its own; its server id stays, so it still matches the server's tour.
    const bool idTaken = tourIdsIn(QFileInfo(destination).absolutePath(), destination)
                             .contains(document.metadata.id);
    if (idTaken) {
        qCInfo(lcTourStore, "The imported SOP %s is already in the library: the copy gets a new id",
               qUtf8Printable(document.metadata.id));
        document.metadata.id = newTourId();
    }
    if (!personalDataCheckPending && !idTaken) {
        writeNewFile(destination, bytes);
        return;
    }
    if (personalDataCheckPending)
        document.metadata.markPersonalDataCheckPending();
    writeNewFile(destination, document.encode());
}

const QString &TourLocalStore::tourDirectory() const
{
    return m_directory;
}

const TourLocalMetadata &TourLocalStore::metadata() const
{
    return m_metadata;
}

QString TourLocalStore::pathOf(const QString &folder, const QString &shotId,
                               const QString &extension) const
{
    Q_ASSERT(isValidShotId(shotId));
    return m_directory + u'/' + folder + u'/' + shotId + extension;
}

QCoro::Task<> TourLocalStore::writeRecord()
{
    const QByteArray json = TourJsonEncoder::encode(m_metadata);
    const QString path = m_directory + u'/' + metadataFile;
    auto work = [path = path, json = json] {
        writeFileAtomically(path, json);
        return true;
    };
    co_await runOffThread(work);
}

QCoro::Task<> TourLocalStore::writeFirstRecord()
{
    auto self = shared_from_this();
    auto job = [self]() -> QCoro::Task<> { co_await self->writeRecord(); };
    co_await m_queue->run(job);
}

QCoro::Task<> TourLocalStore::saveRecord()
{
    m_metadata.lastModifiedAt = m_clock->now();
    Q_EMIT metadataChanged();
    co_await writeRecord();
}

QCoro::Task<> TourLocalStore::updateMetadata(std::function<void(TourLocalMetadata &)> change)
{
    auto self = shared_from_this();
    auto job = [self, change]() -> QCoro::Task<> {
        change(self->m_metadata);
        co_await self->saveRecord();
    };
    co_await m_queue->run(job);
}

QCoro::Task<> TourLocalStore::saveMetadata()
{
    auto self = shared_from_this();
    auto job = [self]() -> QCoro::Task<> { co_await self->saveRecord(); };
    co_await m_queue->run(job);
}

QCoro::Task<> TourLocalStore::saveOriginal(const QByteArray &bytes, const QString &shotId)
{
    requireShotId(shotId);
    auto self = shared_from_this();
    const QByteArray data = bytes;
    const QString id = shotId;
    auto job = [self, data, id]() -> QCoro::Task<> {
        const QString path = self->pathOf(originalsFolder, id, pngExtension);
        auto work = [path = path, data = data] {
            writeFileAtomically(path, data);
            return true;
        };
        co_await runOffThread(work);
        const qsizetype index = shotIndex(self->m_metadata, id);
        if (index < 0)
            co_return;
        self->m_metadata.shots[index].hasOriginal = true;
        co_await self->saveRecord();
    };
    co_await m_queue->run(job);
}

QCoro::Task<> TourLocalStore::storeAnnotated(QByteArray png, QByteArray state, QString shotId)
{
    const QString imagePath = pathOf(annotatedFolder, shotId, pngExtension);
    const QString statePath = pathOf(statesFolder, shotId, stateExtension);
    // The image first: a state without its covered image must never be marked saved.
    auto work = [imagePath = imagePath, statePath = statePath, png = png, state = state] {
        writeImage(imagePath, png);
        writeFileAtomically(statePath, state);
        return true;
    };
    co_await runOffThread(work);
    const qsizetype index = shotIndex(m_metadata, shotId);
    if (index < 0)
        co_return;
    m_metadata.shots[index].hasAnnotated = true;
    m_metadata.shots[index].isDirtyScreenshot = true;
    co_await saveRecord();
}

QCoro::Task<> TourLocalStore::storeReport(QByteArray png, QString shotId)
{
    const QString folder = m_directory + u'/' + reportFolder;
    const QString path = pathOf(reportFolder, shotId, pngExtension);
    auto work = [folder = folder, path = path, png = png] {
        makeFolder(folder);
        writeImage(path, png);
        return true;
    };
    co_await runOffThread(work);
}

QCoro::Task<> TourLocalStore::saveAnnotated(const QImage &image, const AnnotationDocument &state,
                                            const QString &shotId)
{
    requireShotId(shotId);
    auto self = shared_from_this();
    const QImage picture = image;
    // Taken now: the caller may go on editing its document while this waits its turn.
    const std::shared_ptr<const AnnotationDocument> document(state.snapshot().release());
    const QString id = shotId;
    auto job = [self, picture, document, id]() -> QCoro::Task<> {
        auto encode = [picture = picture, document = document] {
            return encodeAnnotated(picture, *document);
        };
        const EncodedAnnotated encoded = co_await runOffThread(encode);
        co_await self->storeAnnotated(encoded.png, encoded.state, id);
    };
    co_await m_queue->run(job);
}

QCoro::Task<> TourLocalStore::saveReportImage(const QImage &image, const QString &shotId)
{
    requireShotId(shotId);
    auto self = shared_from_this();
    const QImage picture = image;
    const QString id = shotId;
    auto job = [self, picture, id]() -> QCoro::Task<> {
        auto encode = [picture = picture] { return encodePNG(picture); };
        const QByteArray png = co_await runOffThread(encode);
        co_await self->storeReport(png, id);
    };
    co_await m_queue->run(job);
}

QCoro::Task<> TourLocalStore::removeShotFiles(const QString &shotId)
{
    requireShotId(shotId);
    auto self = shared_from_this();
    const QStringList paths = {pathOf(originalsFolder, shotId, pngExtension),
                               pathOf(annotatedFolder, shotId, pngExtension),
                               pathOf(statesFolder, shotId, stateExtension),
                               pathOf(reportFolder, shotId, pngExtension)};
    auto job = [self, paths]() -> QCoro::Task<> {
        auto work = [paths = paths] {
            for (const QString &path : paths) {
                QFile file(path);
                if (file.exists() && !file.remove())
                    throw FileWriteError(QStringLiteral("Could not remove the file %1.").arg(path));
            }
            return true;
        };
        co_await runOffThread(work);
    };
    co_await m_queue->run(job);
}

QCoro::Task<std::shared_ptr<AnnotationDocument>>
TourLocalStore::loadAnnotationDocument(const QString &shotId)
{
    requireShotId(shotId);
    auto self = shared_from_this();
    const QString id = shotId;
    QThread *home = thread();
    auto job = [self, id, home]() -> QCoro::Task<std::shared_ptr<AnnotationDocument>> {
        const QString statePath = self->pathOf(statesFolder, id, stateExtension);
        const QString originalPath = self->pathOf(originalsFolder, id, pngExtension);
        auto work = [statePath = statePath, originalPath = originalPath,
                     home = home]() -> std::shared_ptr<AnnotationDocument> {
            std::unique_ptr<AnnotationDocument> document;
            if (QFileInfo::exists(statePath)) {
                try {
                    document = AnnotationDocument::loadOrvCap(statePath);
                } catch (const std::exception &error) {
                    // A damaged state must not block editing: start over on the original.
                    qCWarning(lcTourStore, "Ignoring annotation state %s: %s",
                              qUtf8Printable(statePath), error.what());
                }
            }
            if (!document) {
                const OriginalForCheck original = inspectOriginal(originalPath);
                if (original.kind != OriginalForCheck::Kind::Image)
                    return nullptr;
                document = std::make_unique<AnnotationDocument>(original.image);
            }
            document->moveToThread(home);
            return std::shared_ptr<AnnotationDocument>(document.release());
        };
        std::shared_ptr<AnnotationDocument> loaded;
        try {
            loaded = co_await runOffThread(work);
        } catch (const std::exception &error) {
            qCWarning(lcTourStore, "Could not load the annotation document: %s", error.what());
        }
        co_return loaded;
    };
    co_return co_await m_queue->run(job);
}

QCoro::Task<TourLocalStore::OriginalForCheck>
TourLocalStore::originalForCheck(const QString &shotId)
{
    requireShotId(shotId);
    auto self = shared_from_this();
    const QString id = shotId;
    auto job = [self, id]() -> QCoro::Task<OriginalForCheck> {
        const QString path = self->pathOf(originalsFolder, id, pngExtension);
        auto work = [path = path] { return inspectOriginal(path); };
        co_return co_await runOffThread(work);
    };
    co_return co_await m_queue->run(job);
}

QCoro::Task<std::optional<QList<Annotation>>>
TourLocalStore::savedAnnotations(const QString &shotId)
{
    requireShotId(shotId);
    auto self = shared_from_this();
    const QString id = shotId;
    auto job = [self, id]() -> QCoro::Task<std::optional<QList<Annotation>>> {
        auto work = [statePath = self->pathOf(
                         statesFolder, id, stateExtension)]() -> std::optional<QList<Annotation>> {
            if (!QFileInfo::exists(statePath))
                return std::nullopt;
            try {
                return AnnotationDocument::loadOrvCap(statePath)->annotations();
            } catch (const std::exception &error) {
                throw TourLocalStoreError::annotationStateUnreadable(
                    QString::fromUtf8(error.what()));
            }
        };
        co_return co_await runOffThread(work);
    };
    co_return co_await m_queue->run(job);
}

QCoro::Task<bool> TourLocalStore::saveCheckedImages(const QImage &annotated,
                                                    const AnnotationDocument &state,
                                                    const QImage &report, const QString &shotId,
                                                    const QString &original)
{
    requireShotId(shotId);
    auto self = shared_from_this();
    const QImage annotatedImage = annotated;
    const QImage reportImage = report;
    const std::shared_ptr<const AnnotationDocument> document(state.snapshot().release());
    const QString id = shotId;
    const QString expected = original;
    auto job = [self, annotatedImage, reportImage, document, id, expected]() -> QCoro::Task<bool> {
        const QString originalPath = self->pathOf(originalsFolder, id, pngExtension);
        auto look = [originalPath = originalPath] { return fingerprintOfOriginal(originalPath); };
        const std::optional<QString> current = co_await runOffThread(look);
        if (!current || *current != expected)
            co_return false;
        struct Encoded
        {
            EncodedAnnotated annotated;
            QByteArray report;
        };
        auto encode = [annotatedImage = annotatedImage, reportImage = reportImage,
                       document = document] {
            return Encoded{encodeAnnotated(annotatedImage, *document), encodePNG(reportImage)};
        };
        const Encoded encoded = co_await runOffThread(encode);
        co_await self->storeAnnotated(encoded.annotated.png, encoded.annotated.state, id);
        co_await self->storeReport(encoded.report, id);
        co_return true;
    };
    co_return co_await m_queue->run(job);
}

QCoro::Task<QSet<QString>> TourLocalStore::applyPersonalDataCheckResults(
    const QHash<QString, PersonalDataCheckResult> &results)
{
    auto self = shared_from_this();
    const QHash<QString, PersonalDataCheckResult> verdicts = results;
    auto job = [self, verdicts]() -> QCoro::Task<QSet<QString>> {
        // Shots whose ids could name a path are never looked up and never applied.
        QHash<QString, QString> originals;
        for (const TourShot &shot : std::as_const(self->m_metadata.shots)) {
            if (!shot.isSection() && verdicts.contains(shot.id) && isValidShotId(shot.id))
                originals.insert(shot.id, self->pathOf(originalsFolder, shot.id, pngExtension));
        }
        auto look = [originals = originals] {
            QHash<QString, std::optional<QString>> fingerprints;
            for (auto it = originals.cbegin(); it != originals.cend(); ++it)
                fingerprints.insert(it.key(), fingerprintOfOriginal(it.value()));
            return fingerprints;
        };
        const QHash<QString, std::optional<QString>> current = co_await runOffThread(look);

        QSet<QString> applied;
        for (TourShot &shot : self->m_metadata.shots) {
            if (shot.isSection()) {
                shot.personalDataCheckPending.reset();
                continue;
            }
            const auto verdict = verdicts.constFind(shot.id);
            const auto seen = current.constFind(shot.id);
            if (verdict == verdicts.cend() || seen == current.cend())
                continue;
            // A verdict on an earlier screenshot must not land on a newer one.
            const bool sameOriginal =
                verdict->original ? *seen == verdict->original : !seen->has_value();
            if (!sameOriginal)
                continue;
            shot.autoHiddenCount = verdict->autoHiddenCount;
            shot.personalDataCheckPending = verdict->pending;
            shot.personalDataNotChecked = verdict->notChecked;
            applied.insert(shot.id);
        }
        co_await self->saveRecord();
        co_return applied;
    };
    co_return co_await m_queue->run(job);
}
