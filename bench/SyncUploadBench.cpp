// The screenshot upload path in MB/s: staging 100 screenshots of 2 MB (hash, queue
// entry, blob written and synced) against writing the same bytes to files with
// fdatasync as the floor; the SHA-256 helper against QCryptographicHash on the same
// bytes; and a 100 MB blob sent through FileUploader in the chunks the service asks
// for (1 MiB), against the same chunks straight through the client and against the
// same bytes in one PUT after a begin. The file service is the loopback one of the
// tests (tests/support/sync_file_service.py), so the upload figures include its Python
// side and are for comparing the ways of sending, not for a real server.
//   bench_sync_upload

#include "api/OdooAPIClient.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Sha256.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/SyncFileService.h"
#include "toursync/FileUploader.h"
#include "toursync/SyncUploadStore.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

namespace {

constexpr int screenshotCount = 100;
constexpr qsizetype screenshotBytes = 2'000'000;
constexpr qsizetype blobBytes = 100'000'000;

class OneSecret final : public SecretStore
{
public:
    Lookup lookup(const QString &, const QString &) override
    {
        return m_secret.isEmpty() ? Lookup{} : Lookup{Status::Found, m_secret, {}};
    }
    void store(const QString &, const QString &, const QString &, const QString &secret) override
    {
        m_secret = secret;
    }
    void remove(const QString &, const QString &) override { m_secret.clear(); }

private:
    QString m_secret;
};

// Runs the event loop until `task` ends; its value, or its exception rethrown.
template <typename T> T wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr error;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            value = co_await task;
        } catch (...) {
            error = std::current_exception();
        }
        loop.quit();
    };
    auto running = runner();
    if (!value && !error)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

// Bytes that do not compress, behind a PNG signature as a screenshot has.
QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    bytes.replace(0, 8, QByteArray::fromHex("89504e470d0a1a0a"));
    return bytes;
}

const QList<QByteArray> &screenshots()
{
    static const QList<QByteArray> shots = [] {
        QList<QByteArray> list;
        for (int i = 0; i < screenshotCount; ++i)
            list.append(noise(screenshotBytes, quint32(i + 1)));
        return list;
    }();
    return shots;
}

// Gives the blob bytes a fingerprint the service has not seen.
// The begin call's description of `blob`, as the uploader would send it.
SyncFileBeginRequest announcement(const QByteArray &blob)
{
    return {sha256Hex(blob),          blob.size(),
            QStringLiteral("image/png"), QStringLiteral("blob.png"),
            FileUploader::photoPurpose, FileUploader::originalVariant};
}

void restamp(QByteArray &blob)
{
    static quint64 stamp = 0;
    ++stamp;
    std::memcpy(blob.data() + 8, &stamp, sizeof stamp);
}

// The service's folder: in memory where the system offers it, so the service's own
// writes (the same 100 MB whichever way they came) do not blur the comparison.
QString serviceFolderBase()
{
    const QString memory = QStringLiteral("/dev/shm");
    return QFileInfo(memory).isWritable() ? memory : QDir::tempPath();
}

// A client signed in to the loopback file service.
struct Connection
{
    Connection()
    {
        settings.setApiKey(QStringLiteral("bench-key"));
        defaults.set(SettingsKeys::odooUrl, service.url().toString());
    }

    QTemporaryDir home;
    OneSecret secrets;
    NotificationCenter center;
    UserDefaults defaults{home.path() + QStringLiteral("/defaults.plist")};
    KeychainStore keychain{secrets};
    SettingsStore settings{defaults, keychain, center};
    QTemporaryDir serviceFolder{serviceFolderBase() + QStringLiteral("/sync-upload-bench-XXXXXX")};
    SyncFileService service{serviceFolder.path()};
    OdooAPIClient client{settings, center};
};

// Made by main(), so the service stops before the application object goes.
Connection *sharedConnection = nullptr;

Connection &connection()
{
    return *sharedConnection;
}

void BM_StageScreenshots(benchmark::State &state)
{
    const QList<QByteArray> &shots = screenshots();
    const QString baseName = QStringLiteral("shot");
    for (auto _ : state) {
        state.PauseTiming();
        {
            QTemporaryDir queue;
            FileUploader uploader(connection().client,
                                  std::make_shared<SyncUploadStore>(queue.path()));
            state.ResumeTiming();
            for (const QByteArray &shot : shots)
                wait(uploader.stage(shot, baseName));
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * screenshotCount * screenshotBytes);
}

void BM_CopyWithFdatasync(benchmark::State &state)
{
    const QList<QByteArray> &shots = screenshots();
    for (auto _ : state) {
        state.PauseTiming();
        {
            QTemporaryDir folder;
            state.ResumeTiming();
            for (int i = 0; i < shots.size(); ++i) {
                QFile file(folder.filePath(QString::number(i)));
                if (!file.open(QIODevice::WriteOnly) || file.write(shots[i]) != shots[i].size() ||
                    !file.flush() || ::fdatasync(file.handle()) != 0) {
                    state.SkipWithError("could not write a copy");
                    return;
                }
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * screenshotCount * screenshotBytes);
}

void BM_Sha256Helper(benchmark::State &state)
{
    for (auto _ : state) {
        for (const QByteArray &shot : screenshots())
            benchmark::DoNotOptimize(sha256Hex(shot));
    }
    state.SetBytesProcessed(state.iterations() * screenshotCount * screenshotBytes);
}

void BM_Sha256QCryptographicHash(benchmark::State &state)
{
    for (auto _ : state) {
        for (const QByteArray &shot : screenshots())
            benchmark::DoNotOptimize(
                QCryptographicHash::hash(shot, QCryptographicHash::Sha256).toHex());
    }
    state.SetBytesProcessed(state.iterations() * screenshotCount * screenshotBytes);
}

void BM_UploadInChunks(benchmark::State &state)
{
    Connection &c = connection();
    QTemporaryDir queue;
    FileUploader uploader(c.client, std::make_shared<SyncUploadStore>(queue.path()));
    QByteArray blob = noise(blobBytes, 1000);
    const QString baseName = QStringLiteral("blob");
    const QString tourId = QStringLiteral("bench");
    for (auto _ : state) {
        state.PauseTiming();
        restamp(blob);
        const SyncFileRef ref = wait(uploader.stage(blob, baseName));
        uploader.trackTour(tourId, {ref.sha256});
        state.ResumeTiming();
        const SyncUploadResult result = wait(uploader.upload({ref.sha256}, std::nullopt));
        state.PauseTiming();
        if (result.outcome != SyncUploadOutcome::complete) {
            state.SkipWithError("the upload did not complete");
            return;
        }
        // Each round sends new bytes; neither side keeps the last round's.
        uploader.forgetTour(tourId);
        QFile::remove(c.service.storedFile(ref.sha256));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * blobBytes);
}

void BM_UploadInOnePut(benchmark::State &state)
{
    Connection &c = connection();
    QByteArray blob = noise(blobBytes, 1000);
    for (auto _ : state) {
        state.PauseTiming();
        restamp(blob);
        const SyncFileBeginRequest request = announcement(blob);
        state.ResumeTiming();
        const SyncFileBeginResponse begun = wait(c.client.beginFileUpload(request));
        const SyncFilePutResponse answer = wait(c.client.putFileChunk(begun.uploadId, 0, blob));
        state.PauseTiming();
        if (!answer.isComplete()) {
            state.SkipWithError("the upload did not complete");
            return;
        }
        QFile::remove(c.service.storedFile(request.sha256));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * blobBytes);
}

// The uploader's chunks without the uploader: 1 MiB PUTs straight through the client,
// which tells the cost of a request from that of the queue kept between them.
void BM_UploadBareChunks(benchmark::State &state)
{
    Connection &c = connection();
    QByteArray blob = noise(blobBytes, 1000);
    for (auto _ : state) {
        state.PauseTiming();
        restamp(blob);
        const SyncFileBeginRequest request = announcement(blob);
        state.ResumeTiming();
        const SyncFileBeginResponse begun = wait(c.client.beginFileUpload(request));
        qint64 offset = 0;
        SyncFilePutResponse answer;
        while (offset < blob.size()) {
            const QByteArray chunk = blob.mid(offset, 1048576);
            answer = wait(c.client.putFileChunk(begun.uploadId, offset, chunk));
            offset += chunk.size();
        }
        state.PauseTiming();
        if (!answer.isComplete()) {
            state.SkipWithError("the upload did not complete");
            return;
        }
        QFile::remove(c.service.storedFile(request.sha256));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * blobBytes);
}

// The work runs on the thread pool and in the service's process, so wall time counts.
BENCHMARK(BM_StageScreenshots)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CopyWithFdatasync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Sha256Helper)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256QCryptographicHash)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadInChunks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UploadBareChunks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UploadInOnePut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Connection connection;
    sharedConnection = &connection;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
