#include "UploadQueueFiles.h"
#include "api/SyncFileTransport.h"
#include "foundation/AtomicFile.h"
#include "support/AwaitTask.h"
#include "support/TestFiles.h"
#include "toursync/FileUploader.h"

#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

#include <QDir>
#include <QTemporaryDir>

namespace {

// The queue operations never reach the server.
class NoServer : public SyncFileTransport
{
public:
    QCoro::Task<SyncFileBeginResponse> beginFileUpload(const SyncFileBeginRequest &) override
    {
        ADD_FAILURE() << "the queue operations called the server";
        throw std::logic_error("no server");
    }
    QCoro::Task<SyncFilePutResponse> putFileChunk(const QString &, qint64,
                                                  const QByteArray &) override
    {
        ADD_FAILURE() << "the queue operations called the server";
        throw std::logic_error("no server");
    }
};

struct ProgressCall
{
    QString tourId;
    int done;
    std::optional<int> total;
    friend bool operator==(const ProgressCall &, const ProgressCall &) = default;
};

void PrintTo(const ProgressCall &call, std::ostream *out)
{
    *out << call.tourId.toStdString() << ' ' << call.done << '/'
         << (call.total ? std::to_string(*call.total) : std::string("none"));
}

class FileUploaderQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        uploader.setProgressHandler(
            [this](const QString &tourId, int done, std::optional<int> total) {
                calls.append({tourId, done, total});
            });
    }

    QString root() const { return dir.path() + s("/uploads"); }
    QStringList blobNames() const
    {
        QStringList names = QDir(root() + s("/blobs")).entryList(QDir::Files);
        names.sort();
        return names;
    }
    SyncFileRef stage(const QByteArray &bytes, const char *baseName)
    {
        return awaitTask(uploader.stage(bytes, s(baseName)));
    }
    SyncFileEntry current(const QString &sha) const { return uploader.entry(sha).value(); }

    QTemporaryDir dir;
    std::shared_ptr<SyncUploadStore> store = std::make_shared<SyncUploadStore>(root());
    NoServer server;
    FileUploader uploader{server, store};
    QList<ProgressCall> calls;
};

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

TEST_F(FileUploaderQueueTest, StagingKeepsAKnownFileAndRestartsAFailedOne)
{
    const QByteArray bytes = pngBytes(300, 'k');
    const QString sha = fingerprintOf(bytes);
    const SyncFileRef ref = stage(bytes, "first");
    EXPECT_EQ(ref, (SyncFileRef{sha, 300, s("image/png")}));
    SyncFileEntry expected = entryFor(bytes);
    expected.name = s("first.png");
    EXPECT_EQ(current(sha), expected);
    EXPECT_EQ(readFile(store->blobPath(sha)), bytes);

    // Pending, uploading or complete: a second staging changes nothing, whatever its name.
    const std::vector<std::pair<const char *, std::function<void()>>> states{
        {"pending", [] {}},
        {"uploading", [&] { uploader.setUploading(sha, s("u-9"), 128); }},
        {"complete", [&] { uploader.markComplete(sha); }},
    };
    for (const auto &[name, into] : states) {
        SCOPED_TRACE(name);
        into();
        const SyncFileEntry before = current(sha);
        EXPECT_EQ(stage(bytes, "second"), ref);
        EXPECT_EQ(current(sha), before);
        EXPECT_EQ(reopened(root()).files, (QHash<QString, SyncFileEntry>{{sha, before}}));
        EXPECT_EQ(blobNames(), QStringList{sha});
    }

    // A failed file starts over, and so does its blob, even one altered at the same size.
    uploader.fail(sha, s("Nope."));
    uploader.bumpRestarts(sha);
    QByteArray altered = bytes;
    altered[200] = 'Z';
    put(store->blobPath(sha), altered);
    EXPECT_EQ(stage(bytes, "again"), ref);
    expected.name = s("again.png");
    EXPECT_EQ(current(sha), expected);
    EXPECT_EQ(reopened(root()).files.value(sha), expected);
    EXPECT_EQ(readFile(store->blobPath(sha)), bytes);
}

TEST_F(FileUploaderQueueTest, AFailedBlobWriteKeepsTheEntryForTheNextStaging)
{
    const QByteArray bytes = pngBytes(64, 'w');
    const QString sha = fingerprintOf(bytes);
    EXPECT_EQ(uploader.entry(sha), std::nullopt); // loaded: the sweep is behind us
    ASSERT_TRUE(QDir().mkpath(store->blobPath(sha) + s("/in-the-way")));
    EXPECT_THROW(stage(bytes, "shot"), FileWriteError);
    EXPECT_EQ(reopened(root()).files.value(sha).state, SyncFileState::pending);

    ASSERT_TRUE(QDir(store->blobPath(sha)).removeRecursively());
    stage(bytes, "shot");
    EXPECT_EQ(readFile(store->blobPath(sha)), bytes);
    EXPECT_EQ(current(sha).name, s("shot.png"));
}

TEST_F(FileUploaderQueueTest, KindAndNameFollowTheLeadingBytes)
{
    struct Row
    {
        const char *name;
        QByteArray bytes;
        const char *mime;
        const char *fileName;
    };
    const std::vector<Row> rows{
        {"empty", QByteArray(), "application/octet-stream", "x.bin"},
        {"two bytes", QByteArray("\xFF\xD8", 2), "application/octet-stream", "x.bin"},
        {"JPEG of five bytes", QByteArray("\xFF\xD8\xFF\xE0\x00", 5), "image/jpeg", "x.jpg"},
        {"PNG signature of seven bytes", QByteArray("\x89PNG\r\n\x1a", 7),
         "application/octet-stream", "x.bin"},
        {"PNG of eight bytes", QByteArray("\x89PNGxxxx", 8), "image/png", "x.png"},
        {"WebP", QByteArray("RIFF\x01\x02\x03\x04WEBP", 12), "image/webp", "x.webp"},
        {"WebP cut short", QByteArray("RIFF\x01\x02\x03\x04WEB", 11), "application/octet-stream",
         "x.bin"},
        {"RIFF of another kind", QByteArray("RIFF\x01\x02\x03\x04WAVEfmt ", 16),
         "application/octet-stream", "x.bin"},
        {"GIF", QByteArray("GIF89a\x01\x00\x01\x00", 10), "application/octet-stream", "x.bin"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const SyncFileRef ref = stage(row.bytes, "x");
        EXPECT_EQ(ref.mime, s(row.mime));
        EXPECT_EQ(ref.size, row.bytes.size());
        const SyncFileEntry entry = reopened(root()).files.value(ref.sha256);
        EXPECT_EQ(entry.mime, s(row.mime));
        EXPECT_EQ(entry.name, s(row.fileName));
        EXPECT_EQ(entry.purpose, s("photo"));
        EXPECT_EQ(entry.variant, s("original"));
    }
}

TEST_F(FileUploaderQueueTest, TrackingListsEachFileOnceAndReportsProgress)
{
    const QString a = stage(pngBytes(20, 'a'), "a").sha256;
    const QString b = stage(pngBytes(20, 'b'), "b").sha256;
    const QString unknown = fingerprintOf("never staged");

    uploader.trackTour(s("t"), {a, b, a});
    EXPECT_EQ(reopened(root()).tours.value(s("t")), (QStringList{a, b}));
    EXPECT_EQ(uploader.progress(s("t")), std::make_optional(std::pair{0, 2}));

    // A later list replaces the earlier one; a file without an entry counts in the total only.
    uploader.markComplete(a);
    uploader.trackTour(s("t"), {unknown, a});
    EXPECT_EQ(reopened(root()).tours.value(s("t")), (QStringList{unknown, a}));
    EXPECT_EQ(uploader.progress(s("t")), std::make_optional(std::pair{1, 2}));

    uploader.trackTour(s("empty"), {});
    EXPECT_EQ(uploader.progress(s("empty")), std::nullopt);
    EXPECT_EQ(uploader.progress(s("untracked")), std::nullopt);
    EXPECT_EQ(calls, (QList<ProgressCall>{{s("t"), 0, 2}, {s("t"), 1, 2}}));
}

TEST_F(FileUploaderQueueTest, ForgettingATourDropsWhatNoOtherTourNeeds)
{
    const QString a = stage(pngBytes(20, 'a'), "a").sha256;
    const QString b = stage(pngBytes(20, 'b'), "b").sha256;
    const QString c = stage(pngBytes(20, 'c'), "c").sha256;
    const QString unlisted = stage(pngBytes(20, 'd'), "d").sha256;
    uploader.trackTour(s("t1"), {a, b});
    uploader.trackTour(s("t2"), {b, c});
    calls.clear();

    uploader.forgetTour(s("t1"));
    SyncUploadQueueState onDisk = reopened(root());
    EXPECT_EQ(sorted(onDisk.files.keys()), sorted({b, c}));
    EXPECT_EQ(onDisk.tours, (QHash<QString, QStringList>{{s("t2"), {b, c}}}));
    EXPECT_EQ(blobNames(), sorted({b, c}));
    EXPECT_FALSE(onDisk.files.contains(unlisted));

    uploader.forgetTour(s("never tracked"));
    EXPECT_EQ(reopened(root()), onDisk);
    EXPECT_EQ(calls, (QList<ProgressCall>{{s("t1"), 0, std::nullopt},
                                          {s("never tracked"), 0, std::nullopt}}));
}

TEST_F(FileUploaderQueueTest, MissingFilesStartOverFromTheFirstByte)
{
    const QString done = stage(pngBytes(40, 'a'), "a").sha256;
    const QString failed = stage(pngBytes(40, 'b'), "b").sha256;
    const QString unknown = fingerprintOf("not queued");
    uploader.setUploading(done, s("u-1"), 16);
    uploader.bumpRestarts(done);
    uploader.markComplete(done);
    uploader.fail(failed, s("Nope."));
    uploader.trackTour(s("t"), {done, failed});
    calls.clear();

    uploader.markMissing({done, failed, unknown});
    const SyncUploadQueueState onDisk = reopened(root());
    for (const QString &sha : {done, failed}) {
        const SyncFileEntry entry = onDisk.files.value(sha);
        EXPECT_EQ(entry.state, SyncFileState::pending);
        EXPECT_EQ(entry.uploadId, std::nullopt);
        EXPECT_EQ(entry.offset, 0);
        EXPECT_EQ(entry.failure, std::nullopt);
        EXPECT_EQ(entry.restarts, 0);
    }
    EXPECT_FALSE(onDisk.files.contains(unknown));
    EXPECT_EQ(onDisk.tours.value(s("t")), (QStringList{done, failed}));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(FileUploaderQueueTest, RestartsCountPerEntryAndExceedEveryLimitWithoutOne)
{
    const QString unknown = fingerprintOf("not queued");
    EXPECT_EQ(uploader.bumpRestarts(unknown), std::numeric_limits<int>::max());
    EXPECT_TRUE(reopened(root()).files.isEmpty());

    const QString sha = stage(pngBytes(40, 'r'), "r").sha256;
    for (int expected = 1; expected <= 3; ++expected) {
        uploader.setUploading(sha, s("u-1"), 32);
        EXPECT_EQ(uploader.bumpRestarts(sha), expected);
        const SyncFileEntry entry = reopened(root()).files.value(sha);
        EXPECT_EQ(entry.restarts, expected);
        EXPECT_EQ(entry.offset, 0);
        EXPECT_EQ(entry.uploadId, s("u-1"));
    }
}

TEST_F(FileUploaderQueueTest, StateSettersTouchOnlyKnownEntries)
{
    const QByteArray bytes = pngBytes(50, 's');
    const QString sha = stage(bytes, "s").sha256;
    const QString unknown = fingerprintOf("not queued");

    uploader.setUploading(sha, s("u-2"), 10);
    uploader.setPending(sha); // the quota is full: the upload stays where it was
    SyncFileEntry entry = reopened(root()).files.value(sha);
    EXPECT_EQ(entry.state, SyncFileState::pending);
    EXPECT_EQ(entry.uploadId, s("u-2"));
    EXPECT_EQ(entry.offset, 10);

    EXPECT_EQ(uploader.fail(sha, s("")),
              std::pair(SyncUploadOutcome::failed, s("A screenshot couldn't be sent.")));
    EXPECT_EQ(reopened(root()).files.value(sha).failure, s("A screenshot couldn't be sent."));
    uploader.markComplete(sha);
    entry = reopened(root()).files.value(sha);
    EXPECT_EQ(entry.state, SyncFileState::complete);
    EXPECT_EQ(entry.offset, 50);
    EXPECT_EQ(entry.failure, std::nullopt);
    EXPECT_EQ(entry.uploadId, s("u-2"));

    EXPECT_EQ(uploader.fail(unknown, std::nullopt),
              std::pair(SyncUploadOutcome::failed, s("A screenshot couldn't be sent.")));
    uploader.setUploading(unknown, s("u-3"), 1);
    uploader.setPending(unknown);
    uploader.markComplete(unknown);
    EXPECT_EQ(reopened(root()).files.keys(), QStringList{sha});
}
