// Reloading the screenshot history over 2,000 1080p documents, as the application does
// at start and whenever the screenshot section is chosen: cold (no derived images, so
// each one is rendered and written), after a relaunch (derived images current, a new
// history object) and again in the same history object. The reference is a bare listing
// of the same folder with each file's size and modification time.
//
//   bench_capture_history_reload
// The documents are written once per run; every third one carries a mark.

#include "BenchSupport.h"
#include "OffscreenBenchMain.h"
#include "SyntheticScreenshot.h"
#include "history/CaptureHistory.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

constexpr int documentCount = 2000;

struct Library
{
    Library()
    {
        const QString folder = newHistory()->currentDirectory();
        // One plain and one marked document, their bytes reused for every file: a
        // mostly flat window with a small photo, about as compressible as a real one.
        const QImage picture = QImage::fromData(
            syntheticScreenshotPNG(7, QColor(225, 230, 240), QRect(1500, 700, 240, 160)), "PNG");
        AnnotationDocument plain(picture);
        AnnotationDocument marked(picture);
        marked.add(Annotation::make(AnnotationShape::Rect{QRectF(400, 300, 320, 200), Qt::red, 4}));
        const QByteArray plainBytes = plain.encodeOrvCap();
        const QByteArray markedBytes = marked.encodeOrvCap();
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < documentCount; ++i) {
            QFile file(folder + QStringLiteral("/Screenshot-%1.orvcap").arg(i, 4, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly) || file.write(i % 3 == 0 ? markedBytes : plainBytes) < 0) {
                std::fprintf(stderr, "could not write the documents\n");
                std::exit(1);
            }
            file.setFileTime(now.addSecs(-qint64(i) * 600), QFileDevice::FileModificationTime);
        }
        documentBytes = plainBytes.size();
    }

    std::unique_ptr<CaptureHistory> newHistory()
    {
        return std::make_unique<CaptureHistory>(*home.settings, home.center, nullptr, false);
    }

    void forgetDerivedImages() { QDir(newHistory()->derivedCacheDir()).removeRecursively(); }

    BenchHome home;
    qint64 documentBytes = 0;
};

Library &library()
{
    static Library made;
    return made;
}

void report(benchmark::State &state, const CaptureHistory &history)
{
    if (history.entries().size() != documentCount)
        state.SkipWithError("not every document was listed");
    state.counters["per_document"] =
        benchmark::Counter(double(documentCount) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["document_KiB"] = double(library().documentBytes) / 1024.0;
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}

void BM_ListFolder(benchmark::State &state)
{
    Library &lib = library();
    const QString folder = lib.newHistory()->currentDirectory();
    qint64 total = 0;
    for (auto _ : state) {
        const QFileInfoList items = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &item : items)
            total += item.size() + item.lastModified().toMSecsSinceEpoch() % 2;
    }
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_ListFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReloadCold(benchmark::State &state)
{
    Library &lib = library();
    std::unique_ptr<CaptureHistory> history;
    for (auto _ : state) {
        state.PauseTiming();
        lib.forgetDerivedImages();
        history = lib.newHistory();
        state.ResumeTiming();
        waitForTask(history->loadEntries());
    }
    report(state, *history);
}
BENCHMARK(BM_ReloadCold)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ReloadAfterRelaunch(benchmark::State &state)
{
    Library &lib = library();
    waitForTask(lib.newHistory()->loadEntries()); // the derived images are current
    std::unique_ptr<CaptureHistory> history;
    for (auto _ : state) {
        state.PauseTiming();
        history = lib.newHistory();
        state.ResumeTiming();
        waitForTask(history->loadEntries());
    }
    report(state, *history);
}
BENCHMARK(BM_ReloadAfterRelaunch)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ReloadAgain(benchmark::State &state)
{
    Library &lib = library();
    std::unique_ptr<CaptureHistory> history = lib.newHistory();
    waitForTask(history->loadEntries());
    for (auto _ : state)
        waitForTask(history->loadEntries());
    report(state, *history);
}
BENCHMARK(BM_ReloadAgain)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
