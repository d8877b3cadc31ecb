// Keeping a pinned project offline: one sync pass that downloads, verifies and keeps 20
// sheets of 20 MB from a loopback nginx (the client's download, the fingerprint check
// off the GUI thread, the moves and the manifest), beside a bare loop in the same run
// that fetches the same files to disk with QNetworkAccessManager and hashes them with
// the same SHA-256 helper. Both write to the same temporary folder's disk.
//   bench_offline_sync

#include "BenchSupport.h"

#include "api/OdooAPIClient.h"
#include "drawings/data/OfflineDrawingStore.h"
#include "foundation/Sha256.h"
#include "settings/SettingsKeys.h"
#include "support/NginxServer.h"

#include <QDateTime>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <qcoro/qcoronetworkreply.h>

namespace {

constexpr int sheetCount = 20;
constexpr qsizetype sheetBytes = 20'000'000;
constexpr qint64 projectId = 42;

struct Fixture
{
    Fixture()
    {
        QByteArray bytes(sheetBytes, Qt::Uninitialized);
        for (int n = 0; n < sheetCount; ++n) {
            QRandomGenerator(quint32(n + 1))
                .fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            const QString path = QStringLiteral("/sheets/%1.pdf").arg(n + 1);
            server.putFile(path, bytes);
            DrawingSheet sheet;
            sheet.sheetRevisionId = n + 1;
            sheet.documentNumber = QStringLiteral("A-%1").arg(100 + n);
            sheet.viewerPath = QStringLiteral("/viewer/%1").arg(n + 1);
            sheet.sha256 = sha256Hex(bytes);
            sheet.size = sheetBytes;
            sheet.downloadUrl = path;
            set.sheets.append(sheet);
        }
        set.projectId = projectId;
        set.generatedAt = QStringLiteral("2026-12-17T08:00:00Z");
        home.defaults->set(SettingsKeys::odooUrl, server.baseUrl().toString());
        home.settings->setApiKey(QStringLiteral("bench-key"));
    }

    BenchHome home;
    NginxServer server;
    CurrentSetResponse set;
    QNetworkAccessManager network;
    OdooAPIClient client{*home.settings, home.center, &network};
};

Fixture *fixture = nullptr;

void BM_SyncPass(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir root;
        OfflineDrawingStore store(root.path());
        store.pin(projectId, QStringLiteral("Tower"));
        state.ResumeTiming();
        OfflineDrawingStore::DownloadFunction download =
            [](const DrawingSheet &sheet, const QString &destination) {
                return fixture->client.downloadSheet(sheet, destination);
            };
        OfflineSyncReport report;
        waitForTask([&]() -> QCoro::Task<> {
            report = co_await store.sync(projectId, QStringLiteral("Tower"), fixture->set, 0,
                                         QDateTime::currentDateTimeUtc(), download);
        }());
        if (report.downloaded.size() != sheetCount)
            state.SkipWithError("the pass did not keep every sheet");
    }
    state.SetBytesProcessed(state.iterations() * sheetCount * sheetBytes);
}

// The floor: each file streamed to disk as it arrives, then hashed.
QCoro::Task<bool> fetchAndHash(QNetworkAccessManager &network, const DrawingSheet &sheet,
                               const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        co_return false;
    std::unique_ptr<QNetworkReply> reply(
        network.get(QNetworkRequest(fixture->server.url(sheet.downloadUrl))));
    QNetworkReply *const replyPtr = reply.get();
    QObject::connect(replyPtr, &QNetworkReply::readyRead, replyPtr,
                     [replyPtr, &file] { file.write(replyPtr->readAll()); });
    co_await replyPtr;
    file.write(reply->readAll());
    file.close();
    co_return sha256HexOfFile(path) == sheet.sha256;
}

void BM_BareFetchAndHash(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir root;
        state.ResumeTiming();
        bool allMatched = true;
        waitForTask([&]() -> QCoro::Task<> {
            for (const DrawingSheet &sheet : std::as_const(fixture->set.sheets)) {
                const QString path = root.filePath(QString::number(sheet.sheetRevisionId));
                allMatched = co_await fetchAndHash(fixture->network, sheet, path) && allMatched;
            }
        }());
        if (!allMatched)
            state.SkipWithError("a fetched file did not match");
    }
    state.SetBytesProcessed(state.iterations() * sheetCount * sheetBytes);
}

BENCHMARK(BM_SyncPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareFetchAndHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Fixture made;
    fixture = &made;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
