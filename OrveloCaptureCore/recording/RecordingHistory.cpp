#include "recording/RecordingHistory.h"

#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OffThread.h"
#include "history/CaptureHistory.h"
#include "recording/MediaProbe.h"
#include "settings/SettingsStore.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

Q_LOGGING_CATEGORY(lcRecordingHistory, "com.orvelo.capture.RecordingHistory")

// Ids of this many loads back still reach their recordings.
constexpr qsizetype rememberedLoads = 4;

QString thumbnailIn(const QString &cacheDir, const QString &mediaPath)
{
    return cacheDir + u'/' + CaptureHistory::cacheKey(mediaPath) + QStringLiteral(".jpg");
}

QString recordingsFolderOf(const QString &saveFolder)
{
    return QDir::cleanPath(saveFolder + QStringLiteral("/Recordings"));
}

void writeJpeg(const QImage &image, const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    // Atomic, so a view never reads half a thumbnail while it is rewritten.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(RecordingHistory::thumbnailQuality);
    if (writer.write(image))
        file.commit();
}

// Reads the file's first frame and duration and writes the frame as its thumbnail.
// Returns the duration.
double rebuildThumbnail(const QString &mediaPath, const QString &ext, const QString &thumbnailPath)
{
    const MediaProbe::FirstFrameAndDuration probed =
        MediaProbe::firstFrameAndDuration(mediaPath, ext);
    if (!probed.firstFrame.isNull())
        writeJpeg(probed.firstFrame, thumbnailPath);
    return probed.duration;
}

// A thumbnail written after the file last changed shows its first frame.
bool thumbnailIsCurrent(const QFileInfo &media, const QString &thumbnailPath)
{
    const QFileInfo thumbnail(thumbnailPath);
    return thumbnail.isFile() && media.lastModified().isValid() &&
           thumbnail.lastModified() >= media.lastModified();
}

// The first free "<base>.<ext>", "<base> 2.<ext>"... in `folder`.
QString uniquePath(const QString &folder, const QString &base, const QString &ext)
{
    QString candidate = folder + u'/' + base + u'.' + ext;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = folder + u'/' + base + u' ' + QString::number(n) + u'.' + ext;
    return candidate;
}

bool sameFile(const QString &a, const QString &b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

} // namespace

QString RecordingHistoryEntry::durationLabel(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return QStringLiteral("0:00");
    // Beyond any real recording; keeps the conversion below defined.
    const long long whole = std::llround(std::min(seconds, 1e12));
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

RecordingHistory::RecordingHistory(SettingsStore &settings, NotificationCenter &notifications,
                                   const Clock &clock, QObject *parent, bool loadNow)
    : QObject(parent), m_settings(settings), m_clock(clock), m_cacheDir(thumbnailCacheDirectory())
{
    QDir().mkpath(m_cacheDir);
    notifications.observe(SettingsStore::saveLocationChangedNotification, this,
                          [this](const QVariantMap &) { loadEntries(); });
    if (loadNow)
        loadEntries();
}

RecordingHistory::~RecordingHistory() = default;

QString RecordingHistory::currentDirectory(const SettingsStore &settings)
{
    const QString folder = recordingsFolderOf(settings.captureSaveDirectoryURL().toLocalFile());
    QDir().mkpath(folder);
    return folder;
}

QString RecordingHistory::thumbnailCacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/com.orvelo.capture/recthumbs");
}

QString RecordingHistory::thumbnailPathFor(const QString &mediaPath)
{
    return thumbnailIn(thumbnailCacheDirectory(), mediaPath);
}

QString RecordingHistory::datedBaseName(const QDateTime &moment)
{
    return CaptureHistory::datedName(QStringLiteral("Recording-"), moment);
}

bool RecordingHistory::isOwnRecordingName(const QString &baseName)
{
    static const QRegularExpression own(QStringLiteral(
        "^Recording-[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}\\.[0-9]{2}\\.[0-9]{2}(?: [0-9]+)?$"));
    return own.match(baseName).hasMatch();
}

bool RecordingHistory::isRecordingExtension(const QString &ext)
{
    return ext == QLatin1String("mp4") || ext == QLatin1String("gif") ||
           ext == QLatin1String("mov");
}

void RecordingHistory::migrateLooseFiles(const QString &saveFolder, const QString &recordings)
{
    const QFileInfoList items =
        QDir(saveFolder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &item : items) {
        if (!isRecordingExtension(item.suffix().toLower()) ||
            !isOwnRecordingName(item.completeBaseName()))
            continue;
        QDir().mkpath(recordings);
        const QString target = recordings + u'/' + item.fileName();
        if (QFileInfo::exists(target))
            continue;
        QFile::rename(item.absoluteFilePath(), target);
    }
}

void RecordingHistory::migrateLooseFiles(const SettingsStore &settings)
{
    migrateLooseFiles(settings.captureSaveDirectoryURL().toLocalFile(), currentDirectory(settings));
}

void RecordingHistory::setEntries(QList<RecordingHistoryEntry> entries)
{
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

void RecordingHistory::remember(const RecordingHistoryEntry &entry)
{
    if (m_idGenerations.isEmpty())
        m_idGenerations.append(QList<QUuid>());
    m_idGenerations.last().append(entry.id);
    m_fileById.insert(entry.id, entry.mediaPath);
}

void RecordingHistory::startIdGeneration()
{
    m_idGenerations.append(QList<QUuid>());
    while (m_idGenerations.size() > rememberedLoads) {
        for (const QUuid &id : m_idGenerations.takeFirst())
            m_fileById.remove(id);
    }
}

qsizetype RecordingHistory::indexOfFile(const QString &path) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (sameFile(m_entries[i].mediaPath, path))
            return i;
    }
    return -1;
}

qsizetype RecordingHistory::indexFor(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id == id)
            return i;
    }
    const auto file = m_fileById.constFind(id);
    return file == m_fileById.cend() ? -1 : indexOfFile(*file);
}

QCoro::Task<std::optional<QString>> RecordingHistory::append(const QString &sourcePath,
                                                             bool isTrimmed, bool move)
{
    const QString source = sourcePath;
    QPointer<RecordingHistory> self(this);
    auto job = [self, source, isTrimmed, move] { return appendJob(self, source, isTrimmed, move); };
    co_return co_await m_queue.run(job);
}

QCoro::Task<> RecordingHistory::loadEntries()
{
    QPointer<RecordingHistory> self(this);
    auto job = [self] { return loadJob(self); };
    co_await m_queue.run(job);
}

QCoro::Task<> RecordingHistory::markTrimmed(const QUuid &id)
{
    const QUuid wanted = id;
    QPointer<RecordingHistory> self(this);
    auto job = [self, wanted] { return markTrimmedJob(self, wanted); };
    co_await m_queue.run(job);
}

QCoro::Task<> RecordingHistory::deleteEntry(const QUuid &id)
{
    const QUuid wanted = id;
    QPointer<RecordingHistory> self(this);
    auto job = [self, wanted] { return deleteJob(self, wanted); };
    co_await m_queue.run(job);
}

QCoro::Task<std::optional<QString>> RecordingHistory::appendJob(QPointer<RecordingHistory> self,
                                                                QString source, bool isTrimmed,
                                                                bool move)
{
    if (!self)
        co_return std::nullopt;
    QString ext = QFileInfo(source).suffix().toLower();
    if (ext.isEmpty())
        ext = QStringLiteral("mp4");
    const QString folder =
        recordingsFolderOf(self->m_settings.captureSaveDirectoryURL().toLocalFile());
    const QString base = datedBaseName(self->m_clock.now());
    const QString cacheDir = self->m_cacheDir;
    struct Filed
    {
        QString path;
        std::optional<QString> failure;
        Known known;
    };
    auto work = [source = source, folder = folder, base = base, ext = ext, cacheDir = cacheDir,
                 move = move] {
        Filed out;
        QDir().mkpath(folder);
        const QString destination = uniquePath(folder, base, ext);
        QFile file(source);
        if (move) {
            QFile::remove(destination);
            if (!file.rename(destination)) {
                out.failure = file.errorString();
                return out;
            }
        } else if (!file.copy(destination)) {
            out.failure = file.errorString();
            return out;
        }
        out.path = destination;
        // Whatever thumbnail lay at this path belonged to an earlier file.
        out.known.duration = rebuildThumbnail(destination, ext, thumbnailIn(cacheDir, destination));
        const QFileInfo info(destination);
        out.known.modified = info.lastModified();
        out.known.size = info.size();
        return out;
    };
    const Filed filed = co_await runOffThread(work);
    if (filed.failure) {
        qCCritical(lcRecordingHistory).noquote()
            << QStringLiteral("Failed to save recording: %1").arg(*filed.failure);
        co_return std::nullopt;
    }
    if (!self)
        co_return std::optional<QString>(filed.path);
    RecordingHistoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.mediaPath = filed.path;
    entry.timestamp = self->m_clock.now();
    entry.name = QFileInfo(filed.path).completeBaseName();
    entry.thumbnailPath = thumbnailIn(cacheDir, filed.path);
    entry.duration = filed.known.duration;
    entry.mediaType = ext;
    entry.isNew = !isTrimmed;
    entry.isTrimmed = isTrimmed;
    entry.previewVersion = QUuid::createUuid();
    self->remember(entry);
    self->m_known.insert(filed.path, filed.known);
    QList<RecordingHistoryEntry> entries = self->m_entries;
    entries.prepend(entry);
    self->setEntries(std::move(entries));
    co_return std::optional<QString>(filed.path);
}

QCoro::Task<> RecordingHistory::loadJob(QPointer<RecordingHistory> self)
{
    if (!self)
        co_return;
    const QString saveFolder = self->m_settings.captureSaveDirectoryURL().toLocalFile();
    const QString recordings = recordingsFolderOf(saveFolder);
    const QString cacheDir = self->m_cacheDir;
    const QDateTime loadedAt = self->m_clock.now();
    const KnownFiles known = self->m_known;
    struct Loaded
    {
        QList<RecordingHistoryEntry> entries;
        KnownFiles known;
    };
    auto work = [saveFolder = saveFolder, recordings = recordings, cacheDir = cacheDir,
                 loadedAt = loadedAt, known = known] {
        QDir().mkpath(recordings);
        migrateLooseFiles(saveFolder, recordings);
        Loaded out;
        const QFileInfoList items =
            QDir(recordings).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &item : items) {
            const QString ext = item.suffix().toLower();
            if (!isRecordingExtension(ext))
                continue;
            RecordingHistoryEntry entry;
            entry.id = QUuid::createUuid();
            entry.mediaPath = item.absoluteFilePath();
            entry.timestamp = item.lastModified().isValid() ? item.lastModified() : loadedAt;
            entry.name = item.completeBaseName();
            entry.thumbnailPath = thumbnailIn(cacheDir, entry.mediaPath);
            entry.mediaType = ext;
            entry.previewVersion = QUuid::createUuid();
            // A current thumbnail spares decoding a frame, and a file read before
            // and unchanged since spares opening it at all.
            if (thumbnailIsCurrent(item, entry.thumbnailPath)) {
                const auto seen = known.constFind(entry.mediaPath);
                if (seen != known.cend() && seen->modified == item.lastModified() &&
                    seen->size == item.size())
                    entry.duration = seen->duration;
                else
                    entry.duration = MediaProbe::duration(entry.mediaPath, ext);
            } else {
                entry.duration = rebuildThumbnail(entry.mediaPath, ext, entry.thumbnailPath);
            }
            out.known.insert(entry.mediaPath,
                             Known{item.lastModified(), item.size(), entry.duration});
            out.entries.append(entry);
        }
        std::stable_sort(out.entries.begin(), out.entries.end(),
                         [](const RecordingHistoryEntry &a, const RecordingHistoryEntry &b) {
                             return a.timestamp > b.timestamp;
                         });
        return out;
    };
    Loaded loaded = co_await runOffThread(work);
    if (!self)
        co_return;
    self->startIdGeneration();
    for (const RecordingHistoryEntry &entry : std::as_const(loaded.entries))
        self->remember(entry);
    self->m_known = std::move(loaded.known);
    self->setEntries(std::move(loaded.entries));
}

QCoro::Task<> RecordingHistory::markTrimmedJob(QPointer<RecordingHistory> self, QUuid wanted)
{
    if (!self)
        co_return;
    const qsizetype index = self->indexFor(wanted);
    if (index < 0)
        co_return;
    QList<RecordingHistoryEntry> entries = self->m_entries;
    entries[index].isTrimmed = true;
    entries[index].isNew = false;
    const RecordingHistoryEntry marked = entries[index];
    self->setEntries(std::move(entries));

    // The trim replaced the file in place: its first frame and length changed.
    auto work = [marked = marked] {
        Known known;
        known.duration = rebuildThumbnail(marked.mediaPath, marked.mediaType, marked.thumbnailPath);
        const QFileInfo info(marked.mediaPath);
        known.modified = info.lastModified();
        known.size = info.size();
        return known;
    };
    const Known known = co_await runOffThread(work);
    if (!self)
        co_return;
    self->m_known.insert(marked.mediaPath, known);
    const qsizetype now = self->indexOfFile(marked.mediaPath);
    if (now < 0)
        co_return;
    QList<RecordingHistoryEntry> refreshed = self->m_entries;
    refreshed[now].duration = known.duration;
    refreshed[now].previewVersion = QUuid::createUuid();
    self->setEntries(std::move(refreshed));
}

QCoro::Task<> RecordingHistory::deleteJob(QPointer<RecordingHistory> self, QUuid wanted)
{
    if (!self)
        co_return;
    const qsizetype index = self->indexFor(wanted);
    if (index < 0)
        co_return;
    const QString media = self->m_entries[index].mediaPath;
    const QString thumbnail = self->m_entries[index].thumbnailPath;
    auto work = [media = media, thumbnail = thumbnail] {
        QFile::remove(media);
        QFile::remove(thumbnail);
        return true;
    };
    co_await runOffThread(work);
    if (!self)
        co_return;
    self->m_known.remove(media);
    QList<RecordingHistoryEntry> entries = self->m_entries;
    entries.removeIf([&](const RecordingHistoryEntry &e) { return sameFile(e.mediaPath, media); });
    self->setEntries(std::move(entries));
}
