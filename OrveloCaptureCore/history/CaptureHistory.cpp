#include "history/CaptureHistory.h"

#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationRenderer.h"
#include "annotation/OrvCapDocument.h"
#include "annotation/OrvCapIOError.h"
#include "annotation/OrvCapSummary.h"
#include "foundation/AtomicFile.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OffThread.h"
#include "history/CaptureHistoryError.h"
#include "history/CaptureResult.h"
#include "settings/SettingsStore.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include <QBuffer>
#include <QCalendar>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageWriter>
#include <QLocale>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorosignal.h>

namespace {

Q_LOGGING_CATEGORY(lcHistory, "com.orvelo.capture.CaptureHistory")

const QString documentSuffix = QStringLiteral("orvcap");

QString stemOf(const QString &path)
{
    return QFileInfo(path).completeBaseName();
}

bool hasAnnotations(const AnnotationDocument &document)
{
    return std::any_of(
        document.annotations().cbegin(), document.annotations().cend(),
        [](const Annotation &a) { return a.shape.kind() != AnnotationShape::Kind::Crop; });
}

// The image in `format` in memory; nothing when it cannot be encoded.
std::optional<QByteArray> encodeImage(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

// Held while derived images are written or removed, and while a rebuild checks that
// its document is still the one it rendered, so a rebuild that started before an edit
// never lands over the edit's images.
QMutex &derivedImagesLock()
{
    static QMutex lock;
    return lock;
}

// The size and modification time (to the nanosecond) of a file; empty when it is gone.
QByteArray fileStamp(const QString &path)
{
    std::error_code error;
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        return {};
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error)
        return {};
    return QByteArray::number(qulonglong(size)) + '@' +
           QByteArray::number(qlonglong(modified.time_since_epoch().count()));
}

// Rebuilds are background work: at most four at once, so their decoded pictures stay
// within a bounded amount of memory, and never on the pool the captures encode on.
QThreadPool &derivedImagePool()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
        created->setThreadPriority(QThread::LowPriority);
        created->setExpiryTimeout(5000);
        return created;
    }();
    return *pool;
}

struct CachePaths
{
    QString full;
    QString thumb;
};

CachePaths cachePathsFor(const QString &cacheDir, const QString &documentPath)
{
    const QString key = CaptureHistory::cacheKey(documentPath);
    return {cacheDir + u'/' + key + QStringLiteral(".png"),
            cacheDir + u'/' + key + QStringLiteral(".jpg")};
}

// Whether both derived images exist and the full one is not older than the document.
bool cacheIsCurrent(const QString &source, const CachePaths &cache)
{
    QFileInfo sourceInfo(source);
    sourceInfo.refresh();
    QDateTime documentDate = sourceInfo.lastModified();
    if (!documentDate.isValid())
        documentDate = QDateTime::currentDateTime();
    const QFileInfo full(cache.full);
    return full.exists() && QFileInfo::exists(cache.thumb) && full.lastModified() >= documentDate;
}

struct DerivedImages
{
    std::optional<QByteArray> full;
    std::optional<QByteArray> thumb;
};

// The encoded derived images of a document whose flattened picture is `flattened`:
// the full image (`fullPNG` when its encoding is already at hand) and the thumbnail.
DerivedImages encodeDerivedImages(const QImage &flattened, const std::optional<QByteArray> &fullPNG)
{
    if (flattened.isNull())
        return {};
    return {fullPNG ? fullPNG : encodeImage(flattened, "png", -1),
            encodeImage(CaptureHistory::thumbnail(flattened), "jpeg", 70)};
}

// Writes what was encoded; the caller holds derivedImagesLock(). Either failing leaves
// that one missing, rebuilt at the next reload.
void writeEncodedImages(const DerivedImages &images, const CachePaths &cache)
{
    const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ReadGroup | QFileDevice::ReadOther;
    for (const auto &[bytes, path] :
         {std::pair{images.full, cache.full}, std::pair{images.thumb, cache.thumb}}) {
        if (!bytes)
            continue;
        try {
            writeFileAtomically(path, *bytes, permissions);
        } catch (const std::exception &) {
        }
    }
}

void writeDerivedImages(const QImage &flattened, const std::optional<QByteArray> &fullPNG,
                        const CachePaths &cache)
{
    const DerivedImages images = encodeDerivedImages(flattened, fullPNG);
    QMutexLocker lock(&derivedImagesLock());
    writeEncodedImages(images, cache);
}

void writeCache(const AnnotationDocument &document, const CachePaths &cache)
{
    writeDerivedImages(AnnotationRenderer::render(document), std::nullopt, cache);
}

// A document without annotations: its base image's PNG is the full image, and the
// thumbnail is drawn from the premultiplied copy the renderer would use.
void writeUnannotatedCache(const QImage &base, const QByteArray &basePNG, const CachePaths &cache)
{
    writeDerivedImages(base.convertToFormat(QImage::Format_ARGB32_Premultiplied), basePNG, cache);
}

// Rebuilds the derived images when one is missing or older than the document.
void refreshCache(const AnnotationDocument &document, const QString &source,
                  const CachePaths &cache)
{
    if (!cacheIsCurrent(source, cache))
        writeCache(document, cache);
}

struct ListedDocument
{
    bool annotated = false;
    bool needsImages = false;
};

// Whether the document at `path` is annotated, and whether its derived images are to be
// rebuilt: one is missing or older than the document, or `changed` (a file put back with
// its old modification time). Only its small root values are read, unless it is an XML
// property list. Absent when it is unreadable, damaged or of a newer version: such a file
// stays on disk, unlisted. A broken base image is found only when the images are rebuilt.
std::optional<ListedDocument> listedDocument(const QString &path, const CachePaths &cache,
                                             bool changed)
{
    try {
        ListedDocument listed;
        if (const std::optional<OrvCapSummary> summary = OrvCapSummary::read(path))
            listed.annotated = summary->hasMarks;
        else
            listed.annotated = hasAnnotations(*AnnotationDocument::loadOrvCap(path));
        listed.needsImages = changed || !cacheIsCurrent(path, cache);
        return listed;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The derived images of the document at `path`, rendered from what it holds now. A
// document without annotations keeps its stored PNG as its full image. Throws when the
// document or its picture cannot be read.
DerivedImages renderDerivedImages(const QString &path)
{
    QFile file(path);
    OrvCapDocument::openForReading(file);
    const QByteArray bytes = file.read(OrvCapDocument::maxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw OrvCapIOError::cannotReadFile(path, file.errorString());
    const OrvCapDocument stored = OrvCapDocument::fromPropertyList(bytes);
    if (stored.version > OrvCapDocument::currentVersion)
        throw OrvCapIOError::unsupportedVersion(stored.version);
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    if (stored.annotations.isEmpty() && stored.baseImagePNG.startsWith(pngSignature)) {
        const QImage base = AnnotationDocument::decodeImage(stored.baseImagePNG);
        return encodeDerivedImages(base.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                   stored.baseImagePNG);
    }
    const std::unique_ptr<AnnotationDocument> document = AnnotationDocument::decodeOrvCap(bytes);
    return encodeDerivedImages(AnnotationRenderer::render(*document), std::nullopt);
}

// Rebuilds the derived images of one listed document, unless they are current by now
// (and not `force`d). Written only while the document is still as it was read.
CaptureHistory::RebuildOutcome rebuildDerivedImages(const QString &path, const CachePaths &cache,
                                                    bool force)
{
    using Outcome = CaptureHistory::RebuildOutcome;
    if (!force && cacheIsCurrent(path, cache))
        return {Outcome::Current, {}};
    const QByteArray stamp = fileStamp(path);
    if (stamp.isEmpty())
        return {Outcome::Stale, {}};
    DerivedImages images;
    try {
        images = renderDerivedImages(path);
    } catch (const std::exception &) {
        // Read while it was being replaced: the next reload sees the new file.
        return {fileStamp(path) == stamp ? Outcome::Unreadable : Outcome::Stale, stamp};
    }
    if (!images.full && !images.thumb)
        return {Outcome::Current, stamp};
    QMutexLocker lock(&derivedImagesLock());
    if (fileStamp(path) != stamp)
        return {Outcome::Stale, stamp};
    writeEncodedImages(images, cache);
    return {Outcome::Written, stamp};
}

// The first free "<name>.orvcap", "<name> 2.orvcap"... in `folder`.
QString uniquePath(const QString &folder, const QString &name)
{
    QString candidate = folder + u'/' + name + u'.' + documentSuffix;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = folder + u'/' + name + u' ' + QString::number(n) + u'.' + documentSuffix;
    return candidate;
}

bool isDocument(const QFileInfo &info)
{
    return info.isFile() && info.suffix().toLower() == documentSuffix;
}

// Moves the application's own documents left loose in the save folder into the
// Screenshots folder. Anything else the user keeps there stays where it is.
void migrateLooseFiles(const QString &saveFolder, const QString &screenshots)
{
    const QFileInfoList items =
        QDir(saveFolder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &item : items) {
        if (!isDocument(item) || !CaptureHistory::isOwnDocumentName(item.completeBaseName()))
            continue;
        const QString target = screenshots + u'/' + item.fileName();
        if (QFileInfo::exists(target))
            continue;
        QFile::rename(item.absoluteFilePath(), target);
    }
}

QString writeFailureReason(const std::exception &error)
{
    if (const auto *orvelo = dynamic_cast<const OrveloError *>(&error))
        return orvelo->userFacingMessage();
    return QString::fromUtf8(error.what());
}

} // namespace

CaptureHistory::CaptureHistory(SettingsStore &settings, NotificationCenter &notifications,
                               QObject *parent, bool loadNow)
    : QObject(parent), m_settings(settings),
      m_cacheDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                 QStringLiteral("/com.orvelo.capture/thumbs"))
{
    QDir().mkpath(m_cacheDir);
    // Rebuilt entries are published together, so the views redraw a few times a second
    // at most while a whole folder is being rebuilt.
    m_publishTimer.setSingleShot(true);
    m_publishTimer.setInterval(100);
    connect(&m_publishTimer, &QTimer::timeout, this, &CaptureHistory::publishRebuilt);
    notifications.observe(SettingsStore::saveLocationChangedNotification, this,
                          [this](const QVariantMap &) { loadEntries(); });
    if (loadNow)
        loadEntries();
}

CaptureHistory::~CaptureHistory()
{
    // Queued rebuilds go with the history; running ones (a fraction of a second each)
    // finish first, since they use image plug-ins the application unloads as it quits.
    derivedImagePool().waitForDone();
}

QString CaptureHistory::currentDirectory() const
{
    const QString folder = QDir::cleanPath(m_settings.captureSaveDirectoryURL().toLocalFile() +
                                           QStringLiteral("/Screenshots"));
    QDir().mkpath(folder);
    return folder;
}

QString CaptureHistory::datedName(const QString &prefix, const QDateTime &date)
{
    return prefix + QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd HH.mm.ss"),
                                          QCalendar(QCalendar::System::Gregorian));
}

QString CaptureHistory::defaultScreenshotName(const QDateTime &date)
{
    return datedName(QStringLiteral("Screenshot-"), date);
}

QString CaptureHistory::cacheKey(const QString &path)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : path.toUtf8()) {
        hash ^= quint64(quint8(byte));
        hash *= 0x100000001b3ULL;
    }
    return QString::number(hash, 16);
}

QString CaptureHistory::sanitizedName(const QString &name, const QString &fallback)
{
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        if (c == u'/')
            clean.append(u'-');
        else if (c.category() != QChar::Other_Control)
            clean.append(c);
    }
    while (clean.startsWith(u'.'))
        clean.remove(0, 1);
    // Cut at a whole character so the name stays valid UTF-8.
    while (clean.toUtf8().size() > maxNameBytes) {
        clean.chop(1);
        if (!clean.isEmpty() && clean.back().isHighSurrogate())
            clean.chop(1);
    }
    return clean.isEmpty() ? fallback : clean;
}

bool CaptureHistory::isOwnDocumentName(const QString &baseName)
{
    static const QRegularExpression own(
        QStringLiteral("^(?:Screenshot-\\d{4}-\\d{2}-\\d{2} \\d{2}\\.\\d{2}\\.\\d{2}"
                       "|Capture|Full Display|Area & Copy|Area & Save"
                       "|(?:Previous )?Region \\d+\u00D7\\d+"
                       "|(?:Window|App): .*)(?: \\d+)?$"));
    return own.match(baseName).hasMatch();
}

QImage CaptureHistory::thumbnail(const QImage &image, int maxDimension)
{
    const int longer = std::max(image.width(), image.height());
    if (longer <= 0)
        return image;
    const double scale = double(maxDimension) / longer;
    const int width = std::max(1, int(std::round(image.width() * scale)));
    const int height = std::max(1, int(std::round(image.height() * scale)));
    QImage scaled(width, height, QImage::Format_ARGB32_Premultiplied);
    if (scaled.isNull())
        return image;
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, width, height), image);
    painter.end();
    return scaled;
}

void CaptureHistory::setEntries(QList<CaptureHistoryEntry> entries)
{
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

void CaptureHistory::remember(const CaptureHistoryEntry &entry)
{
    m_fileById.insert(entry.id, entry.filePath);
}

bool CaptureHistory::isSameDocument(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    const QString canonicalB = QFileInfo(b).canonicalFilePath();
    if (!canonicalA.isEmpty() && !canonicalB.isEmpty())
        return canonicalA == canonicalB;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) ==
           QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

QList<CaptureHistoryEntry>::const_iterator CaptureHistory::documentEntry(const QString &path) const
{
    return std::find_if(m_entries.cbegin(), m_entries.cend(), [&](const CaptureHistoryEntry &e) {
        return isSameDocument(e.filePath, path);
    });
}

std::optional<CaptureHistoryEntry> CaptureHistory::entryForDocument(const QString &path) const
{
    const auto found = documentEntry(path);
    return found == m_entries.cend() ? std::nullopt : std::optional(*found);
}

QList<CaptureHistoryEntry>::const_iterator CaptureHistory::entryFor(const QUuid &id) const
{
    const auto byId = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                   [&](const CaptureHistoryEntry &e) { return e.id == id; });
    if (byId != m_entries.cend() || !m_fileById.contains(id))
        return byId;
    return documentEntry(m_fileById.value(id));
}

QCoro::Task<> CaptureHistory::loadEntries()
{
    QPointer<CaptureHistory> self(this);
    auto job = [self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        const QString saveFolder = self->m_settings.captureSaveDirectoryURL().toLocalFile();
        const QString screenshots = self->currentDirectory();
        const QString cacheDir = self->m_cacheDir;
        const QHash<QString, ListedFile> previous = self->listedFilesStillShown();
        const QHash<QString, QByteArray> unreadable = self->m_unreadable;
        struct Listing
        {
            QList<CaptureHistoryEntry> entries;
            QHash<QString, ListedFile> files;
            // Newest first.
            QList<Rebuild> rebuilds;
            QHash<QString, QByteArray> unreadable;
        };
        // Explicit init-captures: GCC 12 copies default captures of coroutine locals
        // from the wrong place.
        auto work = [saveFolder = saveFolder, screenshots = screenshots, cacheDir = cacheDir,
                     previous = previous, unreadable = unreadable] {
            migrateLooseFiles(saveFolder, screenshots);
            std::optional<Listing> result;
            QDir folder(screenshots);
            if (!folder.exists() || !folder.isReadable())
                return result;
            result.emplace();
            QHash<QString, Rebuild> rebuilds;
            const QFileInfoList items =
                folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
            QFileInfoList documents;
            for (const QFileInfo &item : items) {
                if (isDocument(item))
                    documents.append(item);
            }
            // Each document costs a few small reads of its own: spread over the pool.
            const std::function<std::optional<ListedDocument>(const QFileInfo &)> examine =
                [&cacheDir, &previous](const QFileInfo &item) {
                    const QString path = item.absoluteFilePath();
                    const auto before = previous.constFind(path);
                    const bool changed =
                        before != previous.cend() &&
                        (before->size != item.size() || before->modified != item.lastModified());
                    return listedDocument(path, cachePathsFor(cacheDir, path), changed);
                };
            // This runs on a thread of the shared pool and would hold it while the
            // mapping waits for the pool: lend it back for the wait, or the documents
            // are read on one thread fewer than there are (on one processor, never).
            struct LentThread
            {
                LentThread() { QThreadPool::globalInstance()->releaseThread(); }
                ~LentThread() { QThreadPool::globalInstance()->reserveThread(); }
            };
            const QList<std::optional<ListedDocument>> examined = [&] {
                const LentThread lent;
                return QtConcurrent::blockingMapped<QList<std::optional<ListedDocument>>>(documents,
                                                                                          examine);
            }();
            for (qsizetype i = 0; i < documents.size(); ++i) {
                const QFileInfo &item = documents[i];
                const QString path = item.absoluteFilePath();
                if (const auto known = unreadable.constFind(path); known != unreadable.cend()) {
                    if (fileStamp(path) == *known) {
                        result->unreadable.insert(path, *known);
                        continue;
                    }
                }
                const CachePaths cache = cachePathsFor(cacheDir, path);
                const qint64 size = item.size();
                const QDateTime modified = item.lastModified();
                const auto before = previous.constFind(path);
                const bool known = before != previous.cend();
                const bool sameFile = known && before->size == size && before->modified == modified;
                const std::optional<ListedDocument> &listed = examined[i];
                if (!listed)
                    continue;
                if (listed->needsImages)
                    rebuilds.insert(path, Rebuild{path, known && !sameFile});
                // A file as the last reload saw it keeps its entry's id and preview
                // version, so cached thumbnails stay valid; any change renews both.
                const bool unchanged = sameFile && before->annotated == listed->annotated;
                CaptureHistoryEntry entry;
                entry.id = unchanged ? before->id : QUuid::createUuid();
                entry.filePath = path;
                entry.timestamp = modified.isValid() ? modified : QDateTime::currentDateTime();
                entry.sourceDescription = item.completeBaseName();
                entry.fullImagePath = cache.full;
                entry.thumbnailPath = cache.thumb;
                entry.isAnnotated = listed->annotated;
                entry.isNew = false;
                entry.previewVersion = unchanged ? before->previewVersion : QUuid::createUuid();
                result->files.insert(path, ListedFile{size, modified, listed->annotated, entry.id,
                                                      entry.previewVersion});
                result->entries.append(entry);
            }
            std::stable_sort(result->entries.begin(), result->entries.end(),
                             [](const CaptureHistoryEntry &a, const CaptureHistoryEntry &b) {
                                 return a.timestamp > b.timestamp;
                             });
            for (const CaptureHistoryEntry &entry : std::as_const(result->entries)) {
                if (const auto rebuild = rebuilds.constFind(entry.filePath);
                    rebuild != rebuilds.cend())
                    result->rebuilds.append(*rebuild);
            }
            return result;
        };
        std::optional<Listing> listed = co_await runOffThread(work);
        if (!self)
            co_return;
        QList<CaptureHistoryEntry> entries =
            listed ? std::move(listed->entries) : QList<CaptureHistoryEntry>();
        for (const CaptureHistoryEntry &entry : std::as_const(entries))
            self->remember(entry);
        self->m_listedFiles = listed ? std::move(listed->files) : QHash<QString, ListedFile>();
        self->m_unreadable = listed ? std::move(listed->unreadable) : QHash<QString, QByteArray>();
        // Queued before the views hear of the list, so they can put what they show first.
        self->m_rebuildQueue = listed ? listed->rebuilds : QList<Rebuild>();
        self->setEntries(std::move(entries));
        self->startQueuedRebuilds();
    };
    co_await m_queue.run(job);
}

QCoro::Task<> CaptureHistory::derivedImagesReady()
{
    QPointer<CaptureHistory> self(this);
    // What was asked for before goes first: a reload queued now schedules its rebuilds.
    auto noop = []() -> QCoro::Task<> { co_return; };
    co_await m_queue.run(noop);
    while (self && self->derivedImagesPending())
        co_await qCoro(self.data(), &CaptureHistory::derivedImagesSettled);
}

bool CaptureHistory::derivedImagesPending() const
{
    return !m_rebuildQueue.isEmpty() || !m_rebuilding.isEmpty() || !m_rebuilt.isEmpty();
}

int CaptureHistory::pendingDerivedImages() const
{
    return int(m_rebuildQueue.size() + m_rebuilding.size());
}

int CaptureHistory::derivedImageThreads()
{
    return derivedImagePool().maxThreadCount();
}

void CaptureHistory::startQueuedRebuilds()
{
    // The latest listing says what is missing now; rebuilds already running finish.
    startRebuilds();
    if (!derivedImagesPending())
        Q_EMIT derivedImagesSettled();
}

void CaptureHistory::prioritizeDerivedImages(const QStringList &documentPaths)
{
    if (m_rebuildQueue.isEmpty())
        return;
    QList<Rebuild> first;
    for (const QString &path : documentPaths) {
        const auto found = std::find_if(m_rebuildQueue.begin(), m_rebuildQueue.end(),
                                        [&](const Rebuild &r) { return r.path == path; });
        if (found == m_rebuildQueue.end())
            continue;
        first.append(*found);
        m_rebuildQueue.erase(found);
    }
    m_rebuildQueue = first + m_rebuildQueue;
}

void CaptureHistory::dropRebuild(const QString &path)
{
    if (m_rebuildQueue.removeIf([&](const Rebuild &r) { return r.path == path; }) > 0 &&
        !derivedImagesPending())
        Q_EMIT derivedImagesSettled();
}

void CaptureHistory::startRebuilds()
{
    while (!m_rebuildQueue.isEmpty() && int(m_rebuilding.size()) < derivedImageThreads()) {
        const Rebuild next = m_rebuildQueue.takeFirst();
        // One rebuild of a document at a time; the running one writes current images.
        if (m_rebuilding.contains(next.path))
            continue;
        m_rebuilding.insert(next.path);
        const CachePaths cache = cachePathsFor(m_cacheDir, next.path);
        // Owned by the history: when it goes first, the result is dropped.
        auto *watcher = new QFutureWatcher<RebuildOutcome>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path = next.path] {
            watcher->deleteLater();
            rebuildFinished(path, watcher->result());
        });
        watcher->setFuture(
            QtConcurrent::run(&derivedImagePool(), [path = next.path, cache, force = next.force] {
                return rebuildDerivedImages(path, cache, force);
            }));
    }
}

void CaptureHistory::rebuildFinished(const QString &path, const RebuildOutcome &outcome)
{
    m_rebuilding.remove(path);
    if (outcome.kind == RebuildOutcome::Written || outcome.kind == RebuildOutcome::Unreadable) {
        m_rebuilt.insert(path, outcome);
        if (!m_publishTimer.isActive())
            m_publishTimer.start();
    }
    startRebuilds();
    if (m_rebuildQueue.isEmpty() && m_rebuilding.isEmpty()) {
        m_publishTimer.stop();
        publishRebuilt();
    }
}

void CaptureHistory::publishRebuilt()
{
    const QHash<QString, RebuildOutcome> batch = std::exchange(m_rebuilt, {});
    if (!batch.isEmpty()) {
        QList<CaptureHistoryEntry> entries = m_entries;
        bool changed = false;
        for (auto entry = entries.begin(); entry != entries.end();) {
            const auto done = batch.constFind(entry->filePath);
            if (done == batch.cend()) {
                ++entry;
                continue;
            }
            changed = true;
            if (done->kind == RebuildOutcome::Unreadable) {
                // Listed from its small values, but its picture cannot be decoded.
                m_listedFiles.remove(entry->filePath);
                m_unreadable.insert(entry->filePath, done->stamp);
                entry = entries.erase(entry);
                continue;
            }
            const QUuid previous = entry->previewVersion;
            entry->previewVersion = QUuid::createUuid();
            // Still the entry the last reload made: the next one keeps the new version.
            if (auto listed = m_listedFiles.find(entry->filePath);
                listed != m_listedFiles.end() && listed->id == entry->id &&
                listed->previewVersion == previous)
                listed->previewVersion = entry->previewVersion;
            ++entry;
        }
        if (changed)
            setEntries(std::move(entries));
    }
    if (!derivedImagesPending())
        Q_EMIT derivedImagesSettled();
}

QHash<QString, CaptureHistory::ListedFile> CaptureHistory::listedFilesStillShown() const
{
    QHash<QString, ListedFile> shown;
    for (const CaptureHistoryEntry &entry : m_entries) {
        const auto listed = m_listedFiles.constFind(entry.filePath);
        // An entry edited since has a new preview version: its file changed.
        if (listed != m_listedFiles.cend() && listed->id == entry.id &&
            listed->previewVersion == entry.previewVersion)
            shown.insert(entry.filePath, *listed);
    }
    return shown;
}

QCoro::Task<CaptureHistoryEntry> CaptureHistory::append(const CaptureResult &result,
                                                        bool isAnnotated,
                                                        const AnnotationDocument *orvCap,
                                                        const std::optional<QString> &name)
{
    CaptureResult capture = result;
    std::optional<QString> wanted = name;
    // Taken now: the caller's document may change once this suspends.
    std::shared_ptr<AnnotationDocument> document(orvCap ? orvCap->snapshot().release() : nullptr);
    QPointer<CaptureHistory> self(this);
    auto job = [self, capture, isAnnotated, document,
                wanted]() -> QCoro::Task<CaptureHistoryEntry> {
        if (!self)
            throw CaptureHistoryError::documentWriteFailed(
                QStringLiteral("the capture history was closed"));
        co_return co_await self->appendNow(capture, isAnnotated, document, wanted);
    };
    co_return co_await m_queue.run(job);
}

QCoro::Task<CaptureHistoryEntry>
CaptureHistory::appendNow(CaptureResult result, bool isAnnotated,
                          std::shared_ptr<AnnotationDocument> document, std::optional<QString> name)
{
    QPointer<CaptureHistory> self(this);
    const QString fallback = defaultScreenshotName(QDateTime::currentDateTime());
    const QString baseName = sanitizedName(name.value_or(result.source.description()), fallback);
    const QString folder = currentDirectory();
    const QString cacheDir = m_cacheDir;
    const QImage image = result.image;
    const std::shared_ptr<const SharedPNG> png = result.png;
    struct Written
    {
        QString path;
        bool annotated = false;
        std::optional<QString> failure;
    };
    auto work = [folder = folder, baseName = baseName, cacheDir = cacheDir, image = image,
                 document = document, isAnnotated = isAnnotated, png = png] {
        Written out;
        std::unique_ptr<AnnotationDocument> own;
        const AnnotationDocument *doc = document.get();
        if (!doc) {
            own = std::make_unique<AnnotationDocument>(image);
            doc = own.get();
        }
        // The capture's one encoding serves the document and, without annotations, the
        // preview too.
        std::optional<QByteArray> basePNG;
        if (png && png->encodes(doc->baseImage()))
            basePNG = png->wait();
        out.path = uniquePath(folder, baseName);
        try {
            doc->saveAsOrvCap(out.path, basePNG);
        } catch (const std::exception &error) {
            out.failure = writeFailureReason(error);
            return out;
        }
        out.annotated = isAnnotated || hasAnnotations(*doc);
        const CachePaths cache = cachePathsFor(cacheDir, out.path);
        if (basePNG && doc->annotations().isEmpty())
            writeUnannotatedCache(doc->baseImage(), *basePNG, cache);
        else
            refreshCache(*doc, out.path, cache);
        return out;
    };
    const Written written = co_await runOffThread(work);
    if (written.failure) {
        qCCritical(lcHistory, "Failed to save screenshot .orvcap: %s",
                   qUtf8Printable(*written.failure));
        throw CaptureHistoryError::documentWriteFailed(*written.failure);
    }
    const CachePaths cache = cachePathsFor(cacheDir, written.path);
    CaptureHistoryEntry entry;
    entry.id = result.id;
    entry.filePath = written.path;
    entry.timestamp = result.timestamp;
    entry.sourceDescription = stemOf(written.path);
    entry.fullImagePath = cache.full;
    entry.thumbnailPath = cache.thumb;
    entry.isAnnotated = written.annotated;
    entry.isNew = true;
    entry.previewVersion = QUuid::createUuid();
    if (self) {
        self->remember(entry);
        QList<CaptureHistoryEntry> entries = self->m_entries;
        entries.prepend(entry);
        self->setEntries(std::move(entries));
    }
    co_return entry;
}

QCoro::Task<> CaptureHistory::update(const QUuid &id, const QImage &image,
                                     const AnnotationDocument *orvCap)
{
    const QUuid wanted = id;
    const QImage picture = image;
    std::shared_ptr<AnnotationDocument> document(orvCap ? orvCap->snapshot().release() : nullptr);
    QPointer<CaptureHistory> self(this);
    auto job = [self, wanted, picture, document]() -> QCoro::Task<> {
        if (!self)
            co_return;
        const auto byId = self->entryFor(wanted);
        if (byId == self->m_entries.cend()) {
            const CaptureResult capture{QUuid::createUuid(), picture,
                                        CaptureSource::custom(QStringLiteral("Capture")),
                                        QDateTime::currentDateTime(), std::nullopt};
            const std::optional<QString> noName;
            co_await self->appendNow(capture, true, document, noName);
            co_return;
        }
        const CaptureHistoryEntry existing = *byId;
        // The edit writes the images itself.
        self->dropRebuild(existing.filePath);
        const QString cacheDir = self->m_cacheDir;
        auto work = [existing = existing, cacheDir = cacheDir, picture = picture,
                     document = document]() -> std::optional<QString> {
            std::unique_ptr<AnnotationDocument> own;
            const AnnotationDocument *doc = document.get();
            if (!doc) {
                own = std::make_unique<AnnotationDocument>(picture);
                doc = own.get();
            }
            try {
                doc->saveAsOrvCap(existing.filePath);
            } catch (const std::exception &error) {
                return writeFailureReason(error);
            }
            refreshCache(*doc, existing.filePath, cachePathsFor(cacheDir, existing.filePath));
            return std::nullopt;
        };
        const std::optional<QString> failure = co_await runOffThread(work);
        if (failure) {
            qCCritical(lcHistory, "Failed to update screenshot .orvcap: %s",
                       qUtf8Printable(*failure));
            throw CaptureHistoryError::documentWriteFailed(*failure);
        }
        if (!self)
            co_return;
        CaptureHistoryEntry replacement = existing;
        replacement.sourceDescription = stemOf(existing.filePath);
        replacement.isAnnotated = true;
        replacement.isNew = false;
        replacement.previewVersion = QUuid::createUuid();
        QList<CaptureHistoryEntry> entries = self->m_entries;
        for (CaptureHistoryEntry &entry : entries) {
            if (entry.id == existing.id) {
                entry = replacement;
                self->setEntries(std::move(entries));
                break;
            }
        }
    };
    co_await m_queue.run(job);
}

QCoro::Task<> CaptureHistory::remove(const QUuid &id)
{
    const QUuid wanted = id;
    QPointer<CaptureHistory> self(this);
    auto job = [self, wanted]() -> QCoro::Task<> {
        if (!self)
            co_return;
        // The listed entry's files; one no longer listed still has its document (the one
        // the id named) and that document's cache removed.
        const auto found = self->entryFor(wanted);
        std::optional<QUuid> listedId;
        QStringList files;
        if (found != self->m_entries.cend()) {
            listedId = found->id;
            files = {found->filePath, found->fullImagePath, found->thumbnailPath};
        } else if (self->m_fileById.contains(wanted)) {
            const QString file = self->m_fileById.value(wanted);
            const CachePaths cache = cachePathsFor(self->m_cacheDir, file);
            files = {file, cache.full, cache.thumb};
        } else {
            co_return;
        }
        self->dropRebuild(files.first());
        auto work = [files = files] {
            QMutexLocker lock(&derivedImagesLock());
            for (const QString &file : files)
                QFile::remove(file);
            return true;
        };
        co_await runOffThread(work);
        if (!self || !listedId)
            co_return;
        QList<CaptureHistoryEntry> entries = self->m_entries;
        entries.removeIf([&](const CaptureHistoryEntry &e) { return e.id == *listedId; });
        self->setEntries(std::move(entries));
    };
    co_await m_queue.run(job);
}

QList<CaptureHistoryEntry> CaptureHistory::search(const QString &query) const
{
    if (query.isEmpty())
        return m_entries;
    const QString needle = query.toLower();
    QList<CaptureHistoryEntry> found;
    for (const CaptureHistoryEntry &entry : m_entries) {
        if (entry.sourceDescription.toLower().contains(needle))
            found.append(entry);
    }
    return found;
}
