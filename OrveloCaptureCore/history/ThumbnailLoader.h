#pragma once

#include <QFuture>
#include <QImage>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

// The process-wide image cache of the galleries: at most 200 decoded images for every
// gallery together, least recently used first out. Images are keyed by file path and a
// version, so a file rewritten under the same path is read again under its new
// version. Files are read and decoded on a low-priority thread pool, never on the GUI
// thread; each path and version is read once while it is cached or being read. A file
// that cannot be read is not remembered.
//
// Safe to use from any thread; awaiting callers resume on their own thread.
class ThumbnailLoader
{
public:
    static constexpr int countLimit = 200;

    ThumbnailLoader() = delete;

    // "<path>#<VERSION-UUID>".
    static QString key(const QString &path, const QUuid &version);
    // The version of images that never change at their path; one per process.
    static QUuid noVersion();

    // The cached image, or a null image; a hit counts as a use.
    static QImage cached(const QString &path, const QUuid &version);
    // The cached image, else reads the file off the GUI thread and caches it. A null
    // image when the file is missing or unreadable.
    static QCoro::Task<QImage> load(const QString &path, const QUuid &version);
    // The same read as a future, for callers that are not coroutines.
    static QFuture<QImage> loadFuture(const QString &path, const QUuid &version);

    // Reads an image file on the loader's threads without caching it: full-size
    // previews, which would crowd thumbnails out of the cache.
    static QFuture<QImage> readUncached(const QString &path);

    static int cachedCount();
};
