#include "tours/TourStore.h"

#include "annotation/AnnotationDocument.h"
#include "foundation/BinaryPropertyListRootValues.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OffThread.h"
#include "history/CaptureHistory.h"
#include "settings/SettingsStore.h"
#include "tours/OrvTourDocument.h"

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

Q_LOGGING_CATEGORY(lcTourStore, "com.orvelo.capture.TourStore")

struct LoadRequest
{
    QString folder;
    QString thumbnailFolder;
    TourDeletePermissions permissions;
};

QString thumbnailPathFor(const QString &thumbnailFolder, const QString &tourPath)
{
    return thumbnailFolder + u'/' + CaptureHistory::cacheKey(tourPath) + QStringLiteral(".jpg");
}

// The stored image of a shot, annotated before original; absent when the document has
// neither or cannot be read that far.
std::optional<QByteArray> shotImage(const QString &tourPath, const QString &shotId)
{
    try {
        for (const QString &dictionary :
             {QStringLiteral("annotated"), QStringLiteral("originals")}) {
            const std::optional<QVariant> value =
                readBinaryPropertyListFileValue(tourPath, {dictionary, shotId});
            if (!value)
                continue;
            if (value->metaType().id() != QMetaType::QByteArray)
                return std::nullopt;
            return value->toByteArray();
        }
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

bool writeJPEG(const QImage &image, const QString &path)
{
    // Whole or not at all: a cut file newer than its tour would be kept as it is.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(TourStore::thumbnailQuality);
    return writer.write(image) && file.commit();
}

// The thumbnail of the first screenshot. Only that shot is tried: a later one would
// show a different step.
bool writeThumbnail(const QString &tourPath, const QList<TourShot> &shots,
                    const QString &thumbnailPath)
{
    const auto first = std::find_if(shots.cbegin(), shots.cend(),
                                    [](const TourShot &shot) { return !shot.isSection(); });
    if (first == shots.cend())
        return false;
    const std::optional<QByteArray> bytes = shotImage(tourPath, first->id);
    if (!bytes)
        return false;
    QImage image;
    try {
        image = AnnotationDocument::decodeImage(*bytes);
    } catch (const std::exception &) {
        return false;
    }
    return writeJPEG(CaptureHistory::thumbnail(image, TourStore::thumbnailMaxDimension),
                     thumbnailPath);
}

// Rewrites the thumbnail unless one at least as new as the tour exists. When the
// changed tour gives none, the old one goes: it shows a screenshot the tour no longer
// has.
void refreshThumbnail(const QString &tourPath, const QList<TourShot> &shots,
                      const QString &thumbnailPath, const QDateTime &tourModified)
{
    const QFileInfo existing(thumbnailPath);
    if (existing.exists() && existing.lastModified().isValid() &&
        existing.lastModified() >= tourModified)
        return;
    if (!writeThumbnail(tourPath, shots, thumbnailPath))
        QFile::remove(thumbnailPath);
}

std::optional<TourListEntry> makeEntry(const QFileInfo &file, const LoadRequest &request)
{
    // Names are reserved with empty files before the tour is written into them.
    if (file.size() == 0)
        return std::nullopt;
    const QString path = file.absoluteFilePath();
    OrvTourHeader header;
    try {
        header = OrvTourHeader::read(path);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (header.version > OrvTourDocument::currentVersion)
        return std::nullopt;
    const TourLocalMetadata &metadata = header.metadata;

    TourListEntry entry;
    entry.id = metadata.id;
    entry.filePath = path;
    entry.name = metadata.name;
    entry.summary = metadata.summary;
    entry.stepCount = int(metadata.steps.size());
    entry.odooTourId = metadata.odooTourId;
    entry.lastModifiedAt =
        file.lastModified().isValid() ? file.lastModified() : metadata.lastModifiedAt;
    entry.serverWriteDate = metadata.serverWriteDate;
    entry.needsSync = metadata.needsSync;
    entry.categoryId = metadata.categoryId;
    entry.tagIds = metadata.tagIds;
    entry.url = metadata.url;
    entry.odooTourServer = metadata.odooTourServer;
    entry.thumbnailPath = thumbnailPathFor(request.thumbnailFolder, path);
    entry.canDeleteOnServer = request.permissions.allowsServerDelete(metadata.odooTourId);
    entry.personalDataCheckPending =
        std::any_of(metadata.shots.cbegin(), metadata.shots.cend(),
                    [](const TourShot &shot) { return shot.isPersonalDataCheckPending(); });
    refreshThumbnail(path, metadata.shots, entry.thumbnailPath, entry.lastModifiedAt);
    return entry;
}

// Blocking: reads every tour of the folder and refreshes its thumbnail. Absent when the
// folder cannot be listed.
std::optional<QList<TourListEntry>> loadLibrary(const LoadRequest &request)
{
    const QFileInfo folder(request.folder);
    if (!folder.isDir() || !folder.isReadable())
        return std::nullopt;
    QDir().mkpath(request.thumbnailFolder);

    // Without QDir::Hidden and QDir::System: dot files, pipes and devices are not
    // listed (reading a pipe would block the load).
    QList<QFileInfo> files;
    QDirIterator items(request.folder, QDir::Files | QDir::NoDotAndDotDot);
    while (items.hasNext()) {
        items.next();
        const QFileInfo item = items.fileInfo();
        if (item.suffix().compare(OrvTourDocument::fileExtension, Qt::CaseInsensitive) == 0)
            files.append(item);
    }
    // The directory's own order is arbitrary; by name, tours of the same time keep
    // one order from load to load.
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });

    QList<TourListEntry> entries;
    for (const QFileInfo &file : std::as_const(files)) {
        if (std::optional<TourListEntry> entry = makeEntry(file, request))
            entries.append(*std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TourListEntry &a, const TourListEntry &b) {
                         return a.lastModifiedAt > b.lastModifiedAt;
                     });
    return entries;
}

} // namespace

TourStore::TourStore(SettingsStore &settings, NotificationCenter &notifications, QObject *parent,
                     bool loadNow)
    : QObject(parent), m_settings(settings), m_notifications(notifications)
{
    for (const QString &name : {SettingsStore::saveLocationChangedNotification,
                                SettingsStore::toursChangedNotification}) {
        notifications.observe(name, this, [this](const QVariantMap &) { loadEntries(); });
    }
    if (loadNow)
        loadEntries();
}

TourStore::~TourStore() = default;

QString TourStore::sopsDirectory(const SettingsStore &settings)
{
    const QString folder =
        QDir::cleanPath(settings.captureSaveDirectoryURL().toLocalFile() + QStringLiteral("/SOPs"));
    QDir().mkpath(folder);
    return folder;
}

QString TourStore::thumbnailDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/com.orvelo.capture/thumbs-tours");
}

QCoro::Task<> TourStore::loadEntries()
{
    const quint64 generation = ++m_loadGeneration;
    QPointer<TourStore> self(this);
    const LoadRequest request{sopsDirectory(m_settings), thumbnailDirectory(), m_deletePermissions};
    auto work = [request = request] { return loadLibrary(request); };
    std::optional<QList<TourListEntry>> listed = co_await runOffThread(work);
    // A load started meanwhile saw the folder later than this one did.
    if (!self || generation != self->m_loadGeneration)
        co_return;
    self->setEntries(listed ? *std::move(listed) : QList<TourListEntry>());
}

QCoro::Task<> TourStore::deleteEntry(const TourListEntry &wanted)
{
    const QString filePath = wanted.filePath;
    const auto found = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                    [&](const TourListEntry &e) { return e.filePath == filePath; });
    if (found == m_entries.cend())
        co_return;
    const TourListEntry entry = *found;
    QPointer<TourStore> self(this);
    if (m_onDelete) {
        // A copy: the hook may be replaced while it runs.
        const DeleteHook hook = m_onDelete;
        try {
            co_await hook(entry);
        } catch (const std::exception &error) {
            qCWarning(lcTourStore)
                << "The delete hook failed; deleting the local file anyway:" << error.what();
        }
    }
    if (!self) {
        QFile::remove(entry.filePath);
        QFile::remove(entry.thumbnailPath);
        co_return;
    }
    self->removeLocally(entry);
}

void TourStore::deleteLocalOnly(const TourListEntry &wanted)
{
    const auto found =
        std::find_if(m_entries.cbegin(), m_entries.cend(),
                     [&](const TourListEntry &e) { return e.filePath == wanted.filePath; });
    if (found == m_entries.cend())
        return;
    removeLocally(TourListEntry(*found));
}

void TourStore::removeLocally(const TourListEntry &entry)
{
    QFile::remove(entry.filePath);
    QFile::remove(entry.thumbnailPath);
    QList<TourListEntry> remaining = m_entries;
    remaining.removeIf([&](const TourListEntry &e) { return e.filePath == entry.filePath; });
    setEntries(std::move(remaining));
    m_notifications.post(SettingsStore::toursChangedNotification);
}

void TourStore::setEntries(QList<TourListEntry> entries)
{
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}
