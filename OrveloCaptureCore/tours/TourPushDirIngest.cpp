#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/OffThread.h"
#include "tours/IngestStep.h"
#include "tours/PushDirMetadata.h"
#include "tours/ShotId.h"
#include "tours/TourIngestError.h"
#include "tours/TourLocalStore.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcIngest, "com.orvelo.capture.TourStreamingIngest")

namespace {

namespace fs = std::filesystem;

// Far above any recording's step list; the file comes from outside.
constexpr qint64 maxMetadataBytes = qint64(64) << 20;

fs::path fsPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString displayPath(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

[[noreturn]] void throwFileError(const QString &action, const fs::path &path,
                                 const std::error_code &error)
{
    throw FileWriteError(
        QStringLiteral("Could not %1 %2: %3")
            .arg(action, displayPath(path), QString::fromLocal8Bit(error.message().c_str())));
}

PushDirMetadata readPushMetadata(const QString &path)
{
    // A folder or a pipe in its place would fail or block the read.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw TourIngestError(TourIngestError::Kind::MissingMetadata);
    const QByteArray bytes = file.read(maxMetadataBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw TourIngestError(TourIngestError::Kind::MissingMetadata);
    try {
        if (bytes.size() > maxMetadataBytes)
            throw DecodingError(
                QStringLiteral("The file is larger than %1 bytes.").arg(maxMetadataBytes));
        return decodeJsonRecord<PushDirMetadata>(bytes);
    } catch (const DecodingError &error) {
        qCCritical(lcIngest, "createFromPushDir: bad metadata.json: %s", error.what());
        throw TourIngestError(TourIngestError::Kind::MissingMetadata);
    }
}

// Shot ids become file names: every one is checked before anything is written.
void checkShotIds(const QList<IngestStep> &steps, const QString &originalsDir)
{
    for (const IngestStep &step : steps) {
        if (!isValidShotId(step.shotId)) {
            qCCritical(lcIngest, "Rejected invalid shotId: '%s'", qUtf8Printable(step.shotId));
            throw TourIngestError(TourIngestError::Kind::InvalidShotId);
        }
    }
    const QString base = QDir::cleanPath(originalsDir) + u'/';
    for (const IngestStep &step : steps) {
        const QString path =
            QDir::cleanPath(originalsDir + u'/' + step.shotId + QStringLiteral(".png"));
        if (!path.startsWith(base)) {
            qCCritical(lcIngest, "Path traversal detected for shotId '%s'",
                       qUtf8Printable(step.shotId));
            throw TourIngestError(TourIngestError::Kind::PathTraversal);
        }
    }
}

// Only "<shot id>.png" of the shots found there, and only regular files: any other name
// (a file the extension's host or a file manager left, a copy, a leftover of an
// interrupted write) is no screenshot of the tour, and a symbolic link would later be
// packed as the file it points to, wherever that is.
// Returns the ids of the shots whose original was copied.
QSet<QString> copyShotOriginals(const fs::path &from, const fs::path &to,
                                const QList<TourShot> &shots)
{
    std::error_code error;
    fs::create_directory(to, error);
    if (error)
        throwFileError(QStringLiteral("create the folder"), to, error);
    QSet<QString> wanted;
    for (const TourShot &shot : shots) {
        if (shot.hasOriginal && !shot.isSection())
            wanted.insert(shot.id + QStringLiteral(".png"));
    }
    QSet<QString> copied;
    fs::directory_iterator it(from, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path source = it->path();
        const QString name = displayPath(source.filename());
        if (!wanted.contains(name)) {
            qCWarning(lcIngest, "Skipped %s in the push folder: no screenshot of the recording",
                      qUtf8Printable(displayPath(source)));
            continue;
        }
        const fs::file_status status = it->symlink_status(error);
        if (error)
            break;
        if (!fs::is_regular_file(status)) {
            qCWarning(lcIngest, "Skipped %s in the push folder: not a regular file",
                      qUtf8Printable(displayPath(source)));
            continue;
        }
        fs::copy_file(source, to / source.filename(), fs::copy_options::none, error);
        if (error)
            throwFileError(QStringLiteral("copy"), source, error);
        copied.insert(name.chopped(4));
    }
    if (error)
        throwFileError(QStringLiteral("read the folder"), from, error);
    return copied;
}

struct Ingested
{
    PushDirMetadata push;
    GroupedSteps grouped;
};

Ingested ingest(const QString &pushDir, const QString &tourDirectory)
{
    Ingested result;
    result.push = readPushMetadata(pushDir + QStringLiteral("/metadata.json"));
    const QString originals = pushDir + QStringLiteral("/originals");
    checkShotIds(result.push.steps, originals);
    // Refused before the tour folder exists, like every other bad push folder; a link
    // in its place could point anywhere.
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(fsPath(originals), error)))
        throw OrveloError(QStringLiteral("The push folder has no folder \"originals\"."));
    result.grouped = groupStepsIntoShots(result.push.steps, originals);

    const fs::path tour = fsPath(tourDirectory);
    fs::create_directories(tour, error);
    if (error)
        throwFileError(QStringLiteral("create the folder"), tour, error);
    const QSet<QString> copied =
        copyShotOriginals(fsPath(originals), tour / "originals", result.grouped.shots);
    // A screenshot that went between looking and copying is no original of the tour.
    for (TourShot &shot : result.grouped.shots) {
        if (shot.hasOriginal && !copied.contains(shot.id))
            shot.hasOriginal = false;
    }
    for (const char *folder : {"annotated", "annotation_state"}) {
        fs::create_directories(tour / folder, error);
        if (error)
            throwFileError(QStringLiteral("create the folder"), tour / folder, error);
    }
    return result;
}

} // namespace

QCoro::Task<std::shared_ptr<TourLocalStore>>
TourLocalStore::createFromPushDir(const QString &pushDir, bool personalDataCheckPending,
                                  std::shared_ptr<Clock> clock)
{
    if (!clock)
        clock = std::make_shared<SystemClock>();
    const QString source = pushDir;
    const QString id = newTourId();
    const QString directory = directoryFor(id);
    auto work = [source = source, directory = directory] { return ingest(source, directory); };
    const Ingested ingested = co_await runOffThread(work);

    const QDateTime now = clock->now();
    TourLocalMetadata metadata;
    metadata.id = id;
    metadata.name = ingested.push.name.value_or(defaultTourName(now));
    metadata.summary = ingested.push.summary.value_or(QString());
    metadata.description = ingested.push.description.value_or(QString());
    metadata.url = ingested.push.url;
    metadata.steps = ingested.grouped.localSteps;
    metadata.createdAt = now;
    metadata.lastModifiedAt = now;
    metadata.shots = ingested.grouped.shots;
    if (personalDataCheckPending)
        metadata.markPersonalDataCheckPending();

    auto store = std::make_shared<TourLocalStore>(Token{}, directory, std::move(metadata), clock);
    co_await store->writeFirstRecord();
    qCInfo(lcIngest, "createFromPushDir: complete: %lld shots, %lld steps → %s",
           qlonglong(store->metadata().shots.size()), qlonglong(store->metadata().steps.size()),
           qUtf8Printable(id));
    co_return store;
}
