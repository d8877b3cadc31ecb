// One composer edit's write of "metadata.json" for a SOP of 60 screenshots and 300
// steps: the store's whole write (encode and atomic replace, through its queue and
// worker thread), the encoding alone, and writeFileAtomically of the same bytes as
// the floor, in the same run. Marker drags write on every move.
//   bench_composer_save

#include "BenchSupport.h"
#include "OffscreenBenchMain.h"
#include "foundation/AtomicFile.h"
#include "tours/TourJson.h"
#include "tours/TourLocalStore.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <memory>

namespace {

constexpr int shotCount = 60;
constexpr int stepCount = 300;

struct Tour
{
    Tour()
    {
        qputenv("ORVELO_TOURS_ROOT", (home.home.path() + QStringLiteral("/tours")).toUtf8());
        waitForTask(load());
    }

    QCoro::Task<> load()
    {
        store = co_await TourLocalStore::createBlank();
        const std::function<void(TourLocalMetadata &)> fill = [](TourLocalMetadata &m) {
            m.name = QStringLiteral("Month-end close");
            m.description = QStringLiteral("<p>Close the books <b>every</b> month.</p>");
            for (int s = 0; s < shotCount; ++s) {
                TourShot shot;
                shot.id = QStringLiteral("shot-%1").arg(s);
                shot.label = QStringLiteral("Screen %1 of the ledger").arg(s + 1);
                shot.hasOriginal = true;
                m.shots.append(shot);
            }
            for (int i = 0; i < stepCount; ++i) {
                TourLocalStep step;
                step.shotId = QStringLiteral("shot-%1").arg(i % shotCount);
                step.content = QStringLiteral("<p>Click <b>Post</b> on line %1 and check the total.</p>").arg(i);
                step.markerX = (i * 7) % 100;
                step.markerY = (i * 13) % 100;
                m.steps.append(step);
            }
        };
        co_await store->updateMetadata(fill);
    }

    BenchHome home;
    std::shared_ptr<TourLocalStore> store;
};

Tour &tour()
{
    static Tour shared;
    return shared;
}

void BM_StoreMetadataWrite(benchmark::State &state)
{
    Tour &t = tour();
    int n = 0;
    for (auto _ : state) {
        const double x = ++n % 100;
        const std::function<void(TourLocalMetadata &)> drag = [x](TourLocalMetadata &m) {
            m.steps[0].markerX = x;
        };
        waitForTask(t.store->updateMetadata(drag));
    }
    state.SetBytesProcessed(state.iterations() *
                            QFile(t.store->tourDirectory() + QStringLiteral("/metadata.json")).size());
}
BENCHMARK(BM_StoreMetadataWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EncodeOnly(benchmark::State &state)
{
    const TourLocalMetadata &record = tour().store->metadata();
    for (auto _ : state)
        benchmark::DoNotOptimize(TourJsonEncoder::encode(record));
}
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMicrosecond);

void BM_AtomicWriteOfTheSameBytes(benchmark::State &state)
{
    Tour &t = tour();
    const QByteArray bytes = TourJsonEncoder::encode(t.store->metadata());
    const QString path = t.home.home.path() + QStringLiteral("/floor.json");
    for (auto _ : state)
        writeFileAtomically(path, bytes);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_AtomicWriteOfTheSameBytes)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
