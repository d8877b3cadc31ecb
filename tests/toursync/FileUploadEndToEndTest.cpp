// Screenshots from staging to the file kept by the loopback file service, through the
// real REST client: a connection lost mid-file, an uploading process killed mid-file,
// and bytes damaged on the way or on disk. What arrives is checked with sha256sum.

#include "FileServiceFixture.h"
#include "support/AwaitTask.h"
#include "support/ChildProcess.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "toursync/FileUploader.h"
#include "toursync/SyncUploadStore.h"

#include <memory>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

using namespace toursynctest;

namespace {

constexpr qint64 MiB = 1024 * 1024;
// Loopback transfers of a few MiB; generous for a busy two-core machine.
constexpr int uploadTimeoutMs = 120'000;

// The fingerprint as sha256sum prints it, so no code of ours vouches for the bytes.
QString sha256sum(const QString &path)
{
    const ToolRun run = runTool(QStringLiteral("sha256sum"), {path});
    return run.exitCode == 0 ? QString::fromLatin1(run.output.left(64)) : QString();
}

QString outcomeName(SyncUploadOutcome outcome)
{
    switch (outcome) {
    case SyncUploadOutcome::complete:
        return QStringLiteral("complete");
    case SyncUploadOutcome::waiting:
        return QStringLiteral("waiting");
    case SyncUploadOutcome::failed:
        return QStringLiteral("failed");
    case SyncUploadOutcome::unavailable:
        return QStringLiteral("unavailable");
    }
    return {};
}

// The chunk requests of `requests` from the first one on: each must start where the
// one before ended, from `from` to `to`, and be accepted.
void expectOneRunOfChunks(const QList<SyncFileService::Request> &requests, qint64 from, qint64 to)
{
    qint64 next = from;
    for (const SyncFileService::Request &request : requests) {
        ASSERT_EQ(request.method, "PUT");
        ASSERT_EQ(request.offset, next);
        EXPECT_EQ(request.status, 200);
        next += request.length;
    }
    EXPECT_EQ(next, to);
}

class FileUploadTest : public FileServiceTest
{
protected:
    // Writes `bytes` to the source file, which sha256sum reads, and stages them.
    SyncFileRef stageSource(const QByteArray &bytes)
    {
        put(sourcePath, bytes);
        return awaitTask(uploader.stage(bytes, QStringLiteral("screenshot")), uploadTimeoutMs);
    }

    SyncUploadResult upload(const QString &sha256)
    {
        return awaitTask(uploader.upload({sha256}, std::nullopt), uploadTimeoutMs);
    }

    int answeredChunks() const
    {
        int answered = 0;
        for (const SyncFileService::Request &request : chunkRequests())
            answered += request.status == 200;
        return answered;
    }

    // This test executable as the uploading process of the application: it stages the
    // source file into the queue folder of ORVELO_SYNC_UPLOADS_ROOT and uploads it.
    std::unique_ptr<QProcess> startUploaderProcess(const QString &queueFolder)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVELO_SYNC_UPLOADS_ROOT"), queueFolder);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--orvelo-child"), QStringLiteral("stageAndUploadSource"),
                        service->url().toString(), sourcePath});
        return process;
    }

    QTemporaryDir work;
    const QString sourcePath = work.filePath(QStringLiteral("source.png"));
    QTemporaryDir queueFolder;
    FileUploader uploader{client, std::make_shared<SyncUploadStore>(queueFolder.path())};
};

} // namespace

// The uploading process of AKilledUploadResumesFromTheServiceOffset.
ORVELO_TEST_CHILD(stageAndUploadSource)
{
    TempHome home;
    UserDefaults defaults(home.configHome() + QStringLiteral("/com.orvelo.capture/defaults.plist"));
    FakeSecretStore secrets;
    KeychainStore keychain(secrets);
    NotificationCenter center;
    SettingsStore settings(defaults, keychain, center);
    defaults.set(SettingsKeys::odooUrl, args.value(0));
    settings.setApiKey(QStringLiteral("k3y-f1le-serv1ce"));
    OdooAPIClient client(settings, center);
    FileUploader uploader(client,
                          std::make_shared<SyncUploadStore>(SyncUploadStore::defaultRoot()));

    const SyncFileRef ref = awaitTask(
        uploader.stage(readFile(args.value(1)), QStringLiteral("screenshot")), uploadTimeoutMs);
    const SyncUploadResult result =
        awaitTask(uploader.upload({ref.sha256}, std::nullopt), uploadTimeoutMs);
    reportToParent("outcome", outcomeName(result.outcome));
    return 0;
}

TEST_F(FileUploadTest, ALostConnectionResumesFromTheServiceOffset)
{
    const QByteArray bytes = noiseBytes(20 * MiB);
    const SyncFileRef ref = stageSource(bytes);
    // Lost half-way through the eighth chunk.
    service->control({{QStringLiteral("chunk_bytes"), 1048576},
                      {QStringLiteral("drop_after_bytes"), double(7 * MiB + MiB / 2)}});

    const SyncUploadResult first = upload(ref.sha256);
    EXPECT_EQ(outcomeName(first.outcome), QStringLiteral("waiting"));
    EXPECT_EQ(first.message, FileUploader::stillUploadingText);
    EXPECT_EQ(first.done, 0);
    const std::optional<SyncFileEntry> held = uploader.entry(ref.sha256);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->state, SyncFileState::uploading);
    EXPECT_EQ(held->offset, 7 * MiB);

    const qsizetype firstRun = service->log().size();
    const SyncUploadResult second = upload(ref.sha256);
    EXPECT_EQ(outcomeName(second.outcome), QStringLiteral("complete"));
    EXPECT_EQ(second.done, 1);
    EXPECT_EQ(second.total, 1);

    // One begin, then every chunk from the service's offset on, each once.
    const QList<SyncFileService::Request> secondRun = service->log().mid(firstRun);
    ASSERT_FALSE(secondRun.isEmpty());
    EXPECT_EQ(secondRun.first().method, "POST");
    expectOneRunOfChunks(secondRun.mid(1), 7 * MiB, bytes.size());

    const QString sourceSum = sha256sum(sourcePath);
    EXPECT_EQ(sourceSum, ref.sha256);
    EXPECT_EQ(sha256sum(service->storedFile(ref.sha256)), sourceSum);
}

TEST_F(FileUploadTest, AKilledUploadResumesFromTheServiceOffset)
{
    const QByteArray bytes = noiseBytes(4 * MiB, 11);
    put(sourcePath, bytes);
    const QString sha256 = sha256Of(bytes);
    QTemporaryDir childQueue;
    // Sixteen chunks of a quarter second each: room to kill the process mid-file.
    service->control(
        {{QStringLiteral("chunk_bytes"), 262144}, {QStringLiteral("chunk_delay_ms"), 250}});
    {
        const std::unique_ptr<QProcess> killed = startUploaderProcess(childQueue.path());
        ASSERT_TRUE(QTest::qWaitFor([&] { return answeredChunks() >= 3; }, uploadTimeoutMs))
            << killed->readAll().toStdString();
        killed->kill();
        ASSERT_TRUE(killed->waitForFinished(uploadTimeoutMs));
    }
    ASSERT_FALSE(QFile::exists(service->storedFile(sha256))) << "the process was killed too late";

    service->control({{QStringLiteral("chunk_delay_ms"), 0}});
    const std::unique_ptr<QProcess> resumed = startUploaderProcess(childQueue.path());
    ASSERT_TRUE(resumed->waitForFinished(uploadTimeoutMs));
    const QByteArray output = resumed->readAll();
    ASSERT_EQ(resumed->exitCode(), 0) << output.toStdString();
    EXPECT_EQ(reportedFields(output).value(QStringLiteral("outcome")), QStringLiteral("complete"))
        << output.toStdString();

    // The second process began once and went on where the service stood: after the
    // bytes it had kept of the first process's chunks, none sent again.
    const QList<SyncFileService::Request> requests = service->log();
    qsizetype resumedBegin = requests.size() - 1;
    while (resumedBegin >= 0 && requests[resumedBegin].method != "POST")
        --resumedBegin;
    ASSERT_GT(resumedBegin, 0);
    qint64 kept = 0;
    for (const SyncFileService::Request &request : requests.first(resumedBegin)) {
        if (request.method == "PUT" && request.status == 200)
            kept += request.length;
    }
    EXPECT_GE(kept, 3 * 262144);
    expectOneRunOfChunks(requests.mid(resumedBegin + 1), kept, bytes.size());

    EXPECT_EQ(sha256sum(service->storedFile(sha256)), sha256sum(sourcePath));
}

TEST_F(FileUploadTest, DamagedBytesNeverBecomeTheStoredFile)
{
    service->control({{QStringLiteral("chunk_bytes"), 65536}});
    const struct
    {
        const char *name;
        bool damagedOnTheWay; // one chunk, once
        bool damagedOnDisk;   // the blob, for good
        const char *outcome;
        int restarts;
        int passes; // times the file was sent from offset 0
    } cases[] = {
        {"a chunk damaged on the way is sent again from the start", true, false, "complete", 1, 2},
        {"a damaged blob is given up after the third try", false, true, "failed", 3, 3},
    };
    quint32 seed = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = noiseBytes(200'000, ++seed);
        const SyncFileRef ref = stageSource(bytes);
        if (c.damagedOnDisk) {
            QByteArray damaged = bytes;
            damaged[150'000] = char(~damaged[150'000]);
            put(uploader.store().blobPath(ref.sha256), damaged);
        }
        if (c.damagedOnTheWay)
            service->control({{QStringLiteral("corrupt_next_chunk"), true}});
        const qsizetype before = service->log().size();

        const SyncUploadResult result = upload(ref.sha256);
        EXPECT_EQ(outcomeName(result.outcome), QString::fromLatin1(c.outcome));
        const std::optional<SyncFileEntry> entry = uploader.entry(ref.sha256);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->restarts, c.restarts);
        int passes = 0;
        for (const SyncFileService::Request &request : service->log().mid(before))
            passes += request.method == "PUT" && request.offset == 0;
        EXPECT_EQ(passes, c.passes);

        if (c.damagedOnDisk) {
            EXPECT_EQ(result.message, FileUploader::damagedText);
            EXPECT_FALSE(QFile::exists(service->storedFile(ref.sha256)));
        } else {
            EXPECT_EQ(sha256sum(service->storedFile(ref.sha256)), sha256sum(sourcePath));
        }
    }
}
