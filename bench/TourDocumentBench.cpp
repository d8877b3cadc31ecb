// A tour of 40 full-HD screenshots: packing its working folder into a document,
// unpacking the document into a folder, reading only the document's header against
// decoding all of it, and fingerprinting the originals with the SHA-256 helper against
// QCryptographicHash in the same run.
//   bench_tour_document

#include "annotation/AnnotationDocument.h"
#include "foundation/Sha256.h"
#include "tours/OrvTourDocument.h"
#include "tours/TourLocalStore.h"

#include "OffscreenBenchMain.h"
#include "SyntheticScreenshot.h"

#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

namespace {

constexpr int shotCount = 40;

QByteArray screenshotPNG(int seed)
{
    return syntheticScreenshotPNG(seed, QColor(232, 234, 238), QRect(1300, 700, 580, 340));
}

struct Tour
{
    QTemporaryDir root;
    QString document = root.filePath(QStringLiteral("Tour.orvtour"));
    std::shared_ptr<TourLocalStore> store;
    QStringList originals;

    Tour()
    {
        qputenv("ORVELO_TOURS_ROOT", root.filePath(QStringLiteral("tours")).toUtf8());
        store = QCoro::waitFor(TourLocalStore::createBlank());
        QCoro::waitFor(store->updateMetadata([](TourLocalMetadata &record) {
            for (int i = 0; i < shotCount; ++i) {
                TourShot shot;
                shot.id = QStringLiteral("shot%1").arg(i);
                shot.label = QStringLiteral("Screenshot %1").arg(i + 1);
                record.shots.append(shot);
                TourLocalStep step;
                step.shotId = shot.id;
                step.content = QStringLiteral("Click the button on screenshot %1").arg(i + 1);
                record.steps.append(step);
            }
        }));
        for (int i = 0; i < shotCount; ++i) {
            const QString id = QStringLiteral("shot%1").arg(i);
            QCoro::waitFor(store->saveOriginal(screenshotPNG(i), id));
            originals.append(store->tourDirectory() + QStringLiteral("/originals/") + id +
                             QStringLiteral(".png"));
        }
        QCoro::waitFor(store->exportAsOrvTour(document));
    }

    QByteArray documentBytes() const
    {
        QFile file(document);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read the document");
        return file.readAll();
    }
};

Tour &tour()
{
    static Tour instance;
    return instance;
}

void BM_Pack(benchmark::State &state)
{
    Tour &t = tour();
    for (auto _ : state)
        QCoro::waitFor(t.store->exportAsOrvTour(t.document));
    state.counters["MB"] = double(QFile(t.document).size()) / 1e6;
}
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Unpack(benchmark::State &state)
{
    Tour &t = tour();
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(TourLocalStore::openOrvTour(t.document)));
}
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullDecode(benchmark::State &state)
{
    Tour &t = tour();
    for (auto _ : state)
        benchmark::DoNotOptimize(OrvTourDocument::decode(t.documentBytes()));
}
BENCHMARK(BM_FullDecode)->Unit(benchmark::kMillisecond);

void BM_HeaderRead(benchmark::State &state)
{
    Tour &t = tour();
    for (auto _ : state)
        benchmark::DoNotOptimize(OrvTourHeader::read(t.document));
}
BENCHMARK(BM_HeaderRead)->Unit(benchmark::kMillisecond);

void BM_Sha256Helper(benchmark::State &state)
{
    Tour &t = tour();
    for (auto _ : state) {
        for (const QString &path : t.originals)
            benchmark::DoNotOptimize(sha256HexOfFile(path));
    }
}
BENCHMARK(BM_Sha256Helper)->Unit(benchmark::kMillisecond);

void BM_Sha256QCryptographicHash(benchmark::State &state)
{
    Tour &t = tour();
    for (auto _ : state) {
        for (const QString &path : t.originals) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                qFatal("cannot read an original");
            QCryptographicHash hash(QCryptographicHash::Sha256);
            hash.addData(&file);
            benchmark::DoNotOptimize(hash.result().toHex());
        }
    }
}
BENCHMARK(BM_Sha256QCryptographicHash)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
