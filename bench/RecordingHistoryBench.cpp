// Reloading the recordings list over 100 one-second MP4 recordings, as the Record
// section does on every visit: cold (no thumbnails: every file is opened, its first
// frame decoded and its thumbnail written), warm in the same store (thumbnails current,
// durations remembered) and warm in a new store, as after a relaunch (thumbnails
// current, durations read from each file's header).
//
//   bench_recording_history
// Needs ffmpeg (with libx264) on the PATH to make the recordings once.

#include "BenchSupport.h"
#include "OffscreenBenchMain.h"
#include "foundation/Clock.h"
#include "recording/RecordingHistory.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

constexpr int recordingCount = 100;

struct Library
{
    Library()
    {
        const QString folder = RecordingHistory::currentDirectory(*home.settings);
        const QString source = home.home.path() + QStringLiteral("/source.mp4");
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc=size=640x360:rate=30:duration=1"),
                      QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                      QStringLiteral("yuv420p"), source});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
            std::fprintf(stderr, "ffmpeg could not make the recordings: %s\n",
                         ffmpeg.readAllStandardError().constData());
            std::exit(1);
        }
        for (int i = 0; i < recordingCount; ++i) {
            const QString name = QStringLiteral("/Recording-2025-01-01 10.%1.%2.mp4")
                                     .arg(i / 60, 2, 10, QLatin1Char('0'))
                                     .arg(i % 60, 2, 10, QLatin1Char('0'));
            QFile::copy(source, folder + name);
        }
    }

    std::unique_ptr<RecordingHistory> newStore()
    {
        return std::make_unique<RecordingHistory>(*home.settings, home.center, clock, nullptr,
                                                  false);
    }

    void forgetThumbnails()
    {
        QDir(RecordingHistory::thumbnailCacheDirectory()).removeRecursively();
    }

    BenchHome home;
    SystemClock clock;
};

Library &library()
{
    static Library made;
    return made;
}

void reportPerRecording(benchmark::State &state)
{
    state.counters["per_recording"] =
        benchmark::Counter(double(recordingCount) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void checkListed(benchmark::State &state, const RecordingHistory &store)
{
    if (store.entries().size() != recordingCount)
        state.SkipWithError("not every recording was listed");
}

void BM_ReloadCold(benchmark::State &state)
{
    Library &lib = library();
    for (auto _ : state) {
        state.PauseTiming();
        lib.forgetThumbnails();
        std::unique_ptr<RecordingHistory> store = lib.newStore();
        state.ResumeTiming();
        waitForTask(store->loadEntries());
        state.PauseTiming();
        checkListed(state, *store);
        store.reset();
        state.ResumeTiming();
    }
    reportPerRecording(state);
}
BENCHMARK(BM_ReloadCold)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ReloadWarm(benchmark::State &state)
{
    Library &lib = library();
    std::unique_ptr<RecordingHistory> store = lib.newStore();
    waitForTask(store->loadEntries());
    for (auto _ : state)
        waitForTask(store->loadEntries());
    checkListed(state, *store);
    reportPerRecording(state);
}
BENCHMARK(BM_ReloadWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReloadWarmAfterRelaunch(benchmark::State &state)
{
    Library &lib = library();
    {
        std::unique_ptr<RecordingHistory> first = lib.newStore();
        waitForTask(first->loadEntries());
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<RecordingHistory> store = lib.newStore();
        state.ResumeTiming();
        waitForTask(store->loadEntries());
        state.PauseTiming();
        checkListed(state, *store);
        store.reset();
        state.ResumeTiming();
    }
    reportPerRecording(state);
}
BENCHMARK(BM_ReloadWarmAfterRelaunch)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
