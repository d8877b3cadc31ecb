#include "history/ThumbnailLoader.h"

#include "support/AwaitTask.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QString writePNG(const QString &path, QColor color, QSize size = QSize(8, 5))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

QColor colourOf(const QImage &image)
{
    return image.isNull() ? QColor() : QColor(image.pixel(0, 0));
}

class ThumbnailLoaderTest : public ::testing::Test
{
protected:
    QString file(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ThumbnailLoaderTest, KeysArePathAndUpperCaseVersion)
{
    const QUuid version =
        QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    EXPECT_EQ(ThumbnailLoader::key(QStringLiteral("/a/b.jpg"), version),
              QStringLiteral("/a/b.jpg#0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(ThumbnailLoader::noVersion(), ThumbnailLoader::noVersion());
}

TEST_F(ThumbnailLoaderTest, EachVersionIsReadOnceAndKeptApart)
{
    const QString path = writePNG(file(QStringLiteral("t.png")), Qt::red);
    const QUuid first = QUuid::createUuid();
    EXPECT_TRUE(ThumbnailLoader::cached(path, first).isNull());
    EXPECT_EQ(colourOf(awaitTask(ThumbnailLoader::load(path, first))), QColor(Qt::red));

    // Rewritten under the same path: the old version is still served from memory
    // without touching the file, the new version reads the new picture.
    writePNG(path, Qt::blue);
    EXPECT_EQ(colourOf(ThumbnailLoader::cached(path, first)), QColor(Qt::red));
    EXPECT_EQ(colourOf(awaitTask(ThumbnailLoader::load(path, first))), QColor(Qt::red));
    const QUuid second = QUuid::createUuid();
    EXPECT_EQ(colourOf(awaitTask(ThumbnailLoader::load(path, second))), QColor(Qt::blue));
    EXPECT_EQ(colourOf(ThumbnailLoader::cached(path, first)), QColor(Qt::red));
}

TEST_F(ThumbnailLoaderTest, UnreadableFilesAreNotRemembered)
{
    const QString path = file(QStringLiteral("later.png"));
    const QUuid version = QUuid::createUuid();
    EXPECT_TRUE(awaitTask(ThumbnailLoader::load(path, version)).isNull());
    QFile garbage(path);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not an image");
    garbage.close();
    EXPECT_TRUE(awaitTask(ThumbnailLoader::load(path, version)).isNull());
    EXPECT_TRUE(ThumbnailLoader::cached(path, version).isNull());
    // Once the file is there, the same key loads.
    writePNG(path, Qt::green);
    EXPECT_EQ(colourOf(awaitTask(ThumbnailLoader::load(path, version))), QColor(Qt::green));
}

TEST_F(ThumbnailLoaderTest, HoldsAtMost200ImagesDroppingTheLeastRecentlyUsed)
{
    const QUuid version = QUuid::createUuid();
    QStringList paths;
    for (int i = 0; i < 240; ++i)
        paths << writePNG(file(QStringLiteral("n%1.png").arg(i)), QColor(i, 0, 0));
    for (int i = 0; i < 150; ++i)
        ASSERT_FALSE(awaitTask(ThumbnailLoader::load(paths[i], version)).isNull());
    // The first one is used again, so it is the most recent of the early ones.
    EXPECT_FALSE(ThumbnailLoader::cached(paths[0], version).isNull());
    for (int i = 150; i < 240; ++i) {
        ASSERT_FALSE(awaitTask(ThumbnailLoader::load(paths[i], version)).isNull());
        ASSERT_LE(ThumbnailLoader::cachedCount(), ThumbnailLoader::countLimit);
    }
    EXPECT_EQ(ThumbnailLoader::cachedCount(), ThumbnailLoader::countLimit);
    EXPECT_FALSE(ThumbnailLoader::cached(paths[0], version).isNull()) << "recently used";
    EXPECT_TRUE(ThumbnailLoader::cached(paths[1], version).isNull()) << "least recently used";
    EXPECT_FALSE(ThumbnailLoader::cached(paths[239], version).isNull());
    // An evicted image is read again on demand.
    EXPECT_EQ(colourOf(awaitTask(ThumbnailLoader::load(paths[1], version))), QColor(1, 0, 0));
}

TEST_F(ThumbnailLoaderTest, ReadsOffTheGuiThreadAndOncePerKey)
{
    // A named pipe blocks its reader until someone writes: were the read on this
    // thread, loadFuture would not return and the event loop would stand still.
    const QString path = file(QStringLiteral("pipe.png"));
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const QUuid version = QUuid::createUuid();
    QElapsedTimer clock;
    clock.start();
    QFuture<QImage> first = ThumbnailLoader::loadFuture(path, version);
    QFuture<QImage> second = ThumbnailLoader::loadFuture(path, version);
    EXPECT_LT(clock.elapsed(), 1000);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > 5; }, 5000)) << "the GUI thread kept running";
    EXPECT_FALSE(first.isFinished());

    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    // Only one reader takes the pipe's bytes: a second read of the same key would get
    // an empty stream and no image.
    std::thread writer([&] {
        QFile pipe(path);
        if (pipe.open(QIODevice::WriteOnly))
            pipe.write(png);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isFinished() && second.isFinished(); }, 10000));
    writer.join();
    EXPECT_EQ(colourOf(first.result()), QColor(Qt::magenta));
    EXPECT_EQ(colourOf(second.result()), QColor(Qt::magenta));
}

TEST_F(ThumbnailLoaderTest, UncachedReadsLeaveTheCacheAlone)
{
    const QString path = writePNG(file(QStringLiteral("full.png")), Qt::cyan, QSize(40, 30));
    QFuture<QImage> read = ThumbnailLoader::readUncached(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.isFinished(); }, 5000));
    EXPECT_EQ(read.result().size(), QSize(40, 30));
    EXPECT_TRUE(ThumbnailLoader::cached(path, ThumbnailLoader::noVersion()).isNull());
}

// A quit right after a gallery asked for its thumbnails: the process ends while the
// readers still decode.
ORVELO_TEST_CHILD(exitWhileReadingThumbnails)
{
    for (int i = 0; i < 8; ++i)
        (void)ThumbnailLoader::loadFuture(args.value(0), QUuid::createUuid());
    return 0;
}

TEST_F(ThumbnailLoaderTest, AProcessEndingWhileThumbnailsAreReadEndsCleanly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.png"));
    QImage noise(2400, 1600, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = quint32(x * 2654435761u ^ y * 40503u);
    }
    ASSERT_TRUE(noise.save(path, "PNG", 0));
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE(run);
        const ChildResult child = runChild(QStringLiteral("exitWhileReadingThumbnails"), {path});
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    }
}
