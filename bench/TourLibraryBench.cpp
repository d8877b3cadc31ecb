// Loading the local SOP library: 100 SOP files of 10 full-HD screenshots each, cold
// (every thumbnail made and written) and warm (thumbnails present), against reading the
// same files' bytes whole as the floor, with the peak memory of each.
//   bench_tour_library

#include "BenchSupport.h"
#include "OffscreenBenchMain.h"
#include "SyntheticScreenshot.h"
#include "annotation/AnnotationDocument.h"
#include "tours/OrvTourDocument.h"
#include "tours/TourStore.h"

#include <benchmark/benchmark.h>
#include <memory>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QUuid>
#include <qcoro/qcorotask.h>

namespace {

constexpr int tourCount = 100;
constexpr int shotsPerTour = 10;

QByteArray screenshotPNG(int seed)
{
    return syntheticScreenshotPNG(seed, QColor::fromHsv((seed * 37) % 360, 30, 235),
                                  QRect(1400, 800, 400, 200));
}

struct Library
{
    Library()
    {
        store = std::make_unique<TourStore>(*home.settings, home.center, nullptr, false);

        QList<QByteArray> screenshots;
        for (int i = 0; i < shotsPerTour; ++i)
            screenshots.append(screenshotPNG(i));
        const QString folder = TourStore::sopsDirectory(*home.settings);
        for (int t = 0; t < tourCount; ++t) {
            OrvTourDocument document;
            document.metadata.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            document.metadata.name = QStringLiteral("SOP %1").arg(t);
            document.metadata.createdAt = QDateTime::currentDateTimeUtc();
            document.metadata.lastModifiedAt = document.metadata.createdAt;
            for (int i = 0; i < shotsPerTour; ++i) {
                TourShot shot;
                shot.id = QStringLiteral("shot%1").arg(i);
                shot.hasOriginal = true;
                document.metadata.shots.append(shot);
                TourLocalStep step;
                step.shotId = shot.id;
                step.content = QStringLiteral("Click the button on screenshot %1").arg(i + 1);
                document.metadata.steps.append(step);
                // Every third tour shows an annotated first screenshot.
                if (i == 0 && t % 3 == 0)
                    document.annotated.insert(shot.id, screenshots[(t + 1) % shotsPerTour]);
                document.originals.insert(shot.id, screenshots[(t + i) % shotsPerTour]);
            }
            const QString path = folder + QStringLiteral("/SOP %1.orvtour").arg(t);
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            const QByteArray bytes = document.encode();
            file.write(bytes);
            libraryBytes += bytes.size();
            paths.append(path);
        }
    }

    BenchHome home;
    std::unique_ptr<TourStore> store;
    QStringList paths;
    qint64 libraryBytes = 0;
};

Library &library()
{
    static Library shared;
    return shared;
}

void report(benchmark::State &state, const Library &lib)
{
    state.SetBytesProcessed(state.iterations() * lib.libraryBytes);
    state.counters["peak_rss_MiB"] = peakResidentMiB();
    state.counters["tours"] = double(lib.store->entries().size());
}

void BM_PlainReadOfTheFiles(benchmark::State &state)
{
    Library &lib = library();
    resetPeakResident();
    for (auto _ : state) {
        qint64 total = 0;
        for (const QString &path : std::as_const(lib.paths)) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            total += bytes.size();
            benchmark::DoNotOptimize(bytes.constData());
        }
        if (total != lib.libraryBytes)
            state.SkipWithError("a file could not be read");
    }
    state.SetBytesProcessed(state.iterations() * lib.libraryBytes);
    state.counters["peak_rss_MiB"] = peakResidentMiB();
    state.counters["file_MiB"] = double(lib.libraryBytes) / tourCount / (1 << 20);
}
BENCHMARK(BM_PlainReadOfTheFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadCold(benchmark::State &state)
{
    Library &lib = library();
    resetPeakResident();
    for (auto _ : state) {
        state.PauseTiming();
        QDir(TourStore::thumbnailDirectory()).removeRecursively();
        state.ResumeTiming();
        QCoro::waitFor(lib.store->loadEntries());
    }
    report(state, lib);
}
BENCHMARK(BM_LoadCold)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LoadWarm(benchmark::State &state)
{
    Library &lib = library();
    QCoro::waitFor(lib.store->loadEntries());
    resetPeakResident();
    for (auto _ : state)
        QCoro::waitFor(lib.store->loadEntries());
    report(state, lib);
}
BENCHMARK(BM_LoadWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
