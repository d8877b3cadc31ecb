#include "history/CaptureHistory.h"

#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationRenderer.h"
#include "annotation/OrvCapSummary.h"
#include "settings/SettingsStore.h"
#include "history/CaptureResult.h"
#include "foundation/AtomicFile.h"
#include "foundation/OffThread.h"
#include "foundation/NotificationCenter.h"
#include "history/CaptureHistoryError.h"

#include <QCalendar>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QLocale>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace {

Q_LOGGING_CATEGORY(lcHistory, "com.orvelo.capture.CaptureHistory")

const QString documentSuffix = QStringLiteral("orvcap");

QString stemOf(const QString &path)
{
    return QFileInfo(path).completeBaseName();
}

bool hasAnnotations(const AnnotationDocument &document)
{
    return std::any_of(document.annotations().cbegin(), document.annotations().cend(), [](const Annotation &a) {
        return a.shape.kind() != AnnotationShape::Kind::Crop;
    });
}

void writeImage(const QImage &image, const QString &path, const char *format, int quality)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw CaptureHistoryError::imageWriteFailed();
    QImageWriter writer(&file, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image) || !file.commit())
        throw CaptureHistoryError::imageWriteFailed();
}

struct CachePaths
{
    QString full;
    QString thumb;
};

CachePaths cachePathsFor(const QString &cacheDir, const QString &documentPath)
{
    const QString key = CaptureHistory::cacheKey(documentPath);
    return {cacheDir + u'/' + key + QStringLiteral(".png"), cacheDir + u'/' + key + QStringLiteral(".jpg")};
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

// Writes the derived images of a document whose flattened picture is `flattened`:
// the full image (`fullPNG` when its encoding is already at hand) and the thumbnail.
// Either failing leaves that one missing, rebuilt at the next reload.
void writeDerivedImages(const QImage &flattened, const std::optional<QByteArray> &fullPNG,
                        const CachePaths &cache)
{
    if (flattened.isNull())
        return;
    QDir().mkpath(QFileInfo(cache.full).path());
    try {
        if (fullPNG)
            writeFileAtomically(cache.full, *fullPNG,
                                QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther);
        else
            writeImage(flattened, cache.full, "png", -1);
    } catch (const std::exception &) {
    }
    try {
        writeImage(CaptureHistory::thumbnail(flattened), cache.thumb, "jpeg", 70);
    } catch (const CaptureHistoryError &) {
    }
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
void refreshCache(const AnnotationDocument &document, const QString &source, const CachePaths &cache)
{
    if (!cacheIsCurrent(source, cache))
        writeCache(document, cache);
}

// Whether the document at `path` is annotated, with its derived images brought up to
// date; `changed` rebuilds them also when they look newer (a file put back with its old
// modification time). The document is decoded only when they are rebuilt, or when it
// is an XML property list; otherwise only its small root values are read. Absent when
// it is unreadable, damaged or of a newer version: such a file stays on disk, unlisted.
// A broken base image is found only by decoding, so a document whose derived images
// are current is listed with them and reports the damage when opened.
std::optional<bool> listedDocument(const QString &path, const CachePaths &cache, bool changed)
{
    try {
        std::unique_ptr<AnnotationDocument> document;
        bool annotated = false;
        if (const std::optional<OrvCapSummary> summary = OrvCapSummary::read(path)) {
            annotated = summary->hasMarks;
        } else {
            document = AnnotationDocument::loadOrvCap(path);
            annotated = hasAnnotations(*document);
        }
        if (changed || !cacheIsCurrent(path, cache)) {
            if (!document)
                document = AnnotationDocument::loadOrvCap(path);
            writeCache(*document, cache);
        }
        return annotated;
    } catch (const std::exception &) {
        return std::nullopt;
    }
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
    const QFileInfoList items = QDir(saveFolder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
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

CaptureHistory::CaptureHistory(SettingsStore &settings, NotificationCenter &notifications, QObject *parent,
                               bool loadNow)
    : QObject(parent), m_settings(settings),
      m_cacheDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                 QStringLiteral("/com.orvelo.capture/thumbs"))
{
    QDir().mkpath(m_cacheDir);
    notifications.observe(SettingsStore::saveLocationChangedNotification, this,
                          [this](const QVariantMap &) { loadEntries(); });
    if (loadNow)
        loadEntries();
}

CaptureHistory::~CaptureHistory() = default;

QString CaptureHistory::currentDirectory() const
{
    const QString folder =
        QDir::cleanPath(m_settings.captureSaveDirectoryURL().toLocalFile() + QStringLiteral("/Screenshots"));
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
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

QList<CaptureHistoryEntry>::const_iterator CaptureHistory::documentEntry(const QString &path) const
{
    return std::find_if(m_entries.cbegin(), m_entries.cend(),
                        [&](const CaptureHistoryEntry &e) { return isSameDocument(e.filePath, path); });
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
        struct Listing
        {
            QList<CaptureHistoryEntry> entries;
            QHash<QString, ListedFile> files;
        };
        // Explicit init-captures: GCC 12 copies default captures of coroutine locals
        // from the wrong place.
        auto work = [saveFolder = saveFolder, screenshots = screenshots, cacheDir = cacheDir,
                     previous = previous] {
            migrateLooseFiles(saveFolder, screenshots);
            std::optional<Listing> result;
            QDir folder(screenshots);
            if (!folder.exists() || !folder.isReadable())
                return result;
            result.emplace();
            const QFileInfoList items = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
            for (const QFileInfo &item : items) {
                if (!isDocument(item))
                    continue;
                const QString path = item.absoluteFilePath();
                const CachePaths cache = cachePathsFor(cacheDir, path);
                const qint64 size = item.size();
                const QDateTime modified = item.lastModified();
                const auto before = previous.constFind(path);
                const bool known = before != previous.cend();
                const bool sameFile = known && before->size == size && before->modified == modified;
                const std::optional<bool> annotated = listedDocument(path, cache, known && !sameFile);
                if (!annotated)
                    continue;
                // A file as the last reload saw it keeps its entry's id and preview
                // version, so cached thumbnails stay valid; any change renews both.
                const bool unchanged = sameFile && before->annotated == *annotated;
                CaptureHistoryEntry entry;
                entry.id = unchanged ? before->id : QUuid::createUuid();
                entry.filePath = path;
                entry.timestamp = modified.isValid() ? modified : QDateTime::currentDateTime();
                entry.sourceDescription = item.completeBaseName();
                entry.fullImagePath = cache.full;
                entry.thumbnailPath = cache.thumb;
                entry.isAnnotated = *annotated;
                entry.isNew = false;
                entry.previewVersion = unchanged ? before->previewVersion : QUuid::createUuid();
                result->files.insert(path, ListedFile{size, modified, *annotated, entry.id,
                                                      entry.previewVersion});
                result->entries.append(entry);
            }
            std::stable_sort(result->entries.begin(), result->entries.end(),
                             [](const CaptureHistoryEntry &a, const CaptureHistoryEntry &b) {
                                 return a.timestamp > b.timestamp;
                             });
            return result;
        };
        std::optional<Listing> listed = co_await runOffThread(work);
        if (!self)
            co_return;
        QList<CaptureHistoryEntry> entries = listed ? std::move(listed->entries) : QList<CaptureHistoryEntry>();
        for (const CaptureHistoryEntry &entry : std::as_const(entries))
            self->remember(entry);
        self->m_listedFiles = listed ? std::move(listed->files) : QHash<QString, ListedFile>();
        self->setEntries(std::move(entries));
    };
    co_await m_queue.run(job);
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

QCoro::Task<CaptureHistoryEntry> CaptureHistory::append(const CaptureResult &result, bool isAnnotated,
                                                        const AnnotationDocument *orvCap,
                                                        const std::optional<QString> &name)
{
    CaptureResult capture = result;
    std::optional<QString> wanted = name;
    // Taken now: the caller's document may change once this suspends.
    std::shared_ptr<AnnotationDocument> document(orvCap ? orvCap->snapshot().release() : nullptr);
    QPointer<CaptureHistory> self(this);
    auto job = [self, capture, isAnnotated, document, wanted]() -> QCoro::Task<CaptureHistoryEntry> {
        if (!self)
            throw CaptureHistoryError::documentWriteFailed(QStringLiteral("the capture history was closed"));
        co_return co_await self->appendNow(capture, isAnnotated, document, wanted);
    };
    co_return co_await m_queue.run(job);
}

QCoro::Task<CaptureHistoryEntry> CaptureHistory::appendNow(CaptureResult result, bool isAnnotated,
                                                           std::shared_ptr<AnnotationDocument> document,
                                                           std::optional<QString> name)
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
    auto work = [folder = folder, baseName = baseName, cacheDir = cacheDir, image = image, document = document,
                 isAnnotated = isAnnotated, png = png] {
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
        qCCritical(lcHistory, "Failed to save screenshot .orvcap: %s", qUtf8Printable(*written.failure));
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

QCoro::Task<> CaptureHistory::update(const QUuid &id, const QImage &image, const AnnotationDocument *orvCap)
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
            const CaptureResult capture{QUuid::createUuid(), picture, CaptureSource::custom(QStringLiteral("Capture")),
                                        QDateTime::currentDateTime(), std::nullopt};
            const std::optional<QString> noName;
            co_await self->appendNow(capture, true, document, noName);
            co_return;
        }
        const CaptureHistoryEntry existing = *byId;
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
            qCCritical(lcHistory, "Failed to update screenshot .orvcap: %s", qUtf8Printable(*failure));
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
        auto work = [files = files] {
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
