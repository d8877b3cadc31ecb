#include "history/ThumbnailLoader.h"

#include <algorithm>

#include <QBuffer>
#include <QCache>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

struct ImageCache
{
    QMutex mutex;
    QCache<QString, QImage> images{ThumbnailLoader::countLimit};
    // Reads under way, so a second tile asking for the same image waits for the first
    // read instead of decoding the file again.
    QHash<QString, QFuture<QImage>> reading;
};

ImageCache &imageCache()
{
    // Never destroyed: a read still running as the process ends must find it there.
    static auto *cache = new ImageCache;
    return *cache;
}

QThreadPool &readerPool()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
        // Background work: scrolling and typing come first.
        created->setThreadPriority(QThread::LowPriority);
        created->setExpiryTimeout(5000);
        // A quit with reads under way: the readers finish while the image plugins and
        // the application are still there, instead of decoding into their teardown.
        qAddPostRoutine([] {
            readerPool().clear();
            readerPool().waitForDone();
        });
        return created;
    }();
    return *pool;
}

// Bigger files are not images this application wrote.
constexpr qint64 maximumFileSize = qint64(512) * 1024 * 1024;

QImage readImage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumFileSize)
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.size() > maximumFileSize)
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

QString ThumbnailLoader::key(const QString &path, const QUuid &version)
{
    return path + u'#' + version.toString(QUuid::WithoutBraces).toUpper();
}

QUuid ThumbnailLoader::noVersion()
{
    static const QUuid version = QUuid::createUuid();
    return version;
}

QImage ThumbnailLoader::cached(const QString &path, const QUuid &version)
{
    ImageCache &cache = imageCache();
    QMutexLocker lock(&cache.mutex);
    const QImage *image = cache.images.object(key(path, version));
    return image ? *image : QImage();
}

QFuture<QImage> ThumbnailLoader::loadFuture(const QString &path, const QUuid &version)
{
    const QString cacheKey = key(path, version);
    ImageCache &cache = imageCache();
    QMutexLocker lock(&cache.mutex);
    if (const QImage *image = cache.images.object(cacheKey))
        return QtFuture::makeReadyFuture(*image);
    if (const auto running = cache.reading.constFind(cacheKey); running != cache.reading.cend())
        return *running;
    QFuture<QImage> future = QtConcurrent::run(&readerPool(), [path, cacheKey] {
        QImage image = readImage(path);
        ImageCache &cache = imageCache();
        QMutexLocker lock(&cache.mutex);
        if (!image.isNull())
            cache.images.insert(cacheKey, new QImage(image));
        cache.reading.remove(cacheKey);
        return image;
    });
    cache.reading.insert(cacheKey, future);
    return future;
}

QCoro::Task<QImage> ThumbnailLoader::load(const QString &path, const QUuid &version)
{
    QFuture<QImage> future = loadFuture(path, version);
    co_return co_await future;
}

QFuture<QImage> ThumbnailLoader::readUncached(const QString &path)
{
    return QtConcurrent::run(&readerPool(), [path] { return readImage(path); });
}

int ThumbnailLoader::cachedCount()
{
    ImageCache &cache = imageCache();
    QMutexLocker lock(&cache.mutex);
    return int(cache.images.count());
}
