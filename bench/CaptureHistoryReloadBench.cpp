// Reloading the screenshot history over 2,000 1080p documents, as the application does
// at start and whenever the screenshot section is chosen: cold (no derived images: the
// gallery's first paint, with placeholders, and the time until every derived image is
// rebuilt), after a relaunch (derived images current, a new history object) and again
// in the same history object. The reference of the listing and the first paint is a bare
// listing of the same folder with each file's size and modification time; that of the
// rebuild is decoding every document's picture and writing its 256-pixel JPEG on as many
// threads, nothing else. Each runs beside what it is the reference of.
//
//   bench_capture_history_reload
// The documents are written once per run; every third one carries a mark.

#include "BenchSupport.h"
#include "SyntheticScreenshot.h"
#include "annotation/AnnotationDocument.h"
#include "annotation/OrvCapDocument.h"
#include "history/CaptureGalleryView.h"
#include "history/CaptureHistory.h"
#include "history/GalleryCard.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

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
            QFile file(folder +
                       QStringLiteral("/Screenshot-%1.orvcap").arg(i, 4, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(i % 3 == 0 ? markedBytes : plainBytes) < 0) {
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
        const QFileInfoList items =
            QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &item : items)
            total += item.size() + item.lastModified().toMSecsSinceEpoch() % 2;
    }
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_ListFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

double listFolderSeconds(const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    qint64 total = 0;
    const QFileInfoList items =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &item : items)
        total += item.size() + item.lastModified().toMSecsSinceEpoch() % 2;
    benchmark::DoNotOptimize(total);
    return double(timer.nsecsElapsed()) / 1e9;
}

// The bare work of the thumbnails: each document's picture decoded, scaled to 256 pixels
// and written as JPEG, on as many threads as the history's rebuilds.
double bareThumbnailsSeconds(const QString &folder, const QString &out)
{
    QDir().mkpath(out);
    const QFileInfoList items =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    QThreadPool pool;
    pool.setMaxThreadCount(CaptureHistory::derivedImageThreads());
    QElapsedTimer timer;
    timer.start();
    QtConcurrent::blockingMap(&pool, items, [&](const QFileInfo &item) {
        QFile file(item.absoluteFilePath());
        file.open(QIODevice::ReadOnly);
        const OrvCapDocument stored = OrvCapDocument::fromPropertyList(file.readAll());
        const QImage thumb =
            CaptureHistory::thumbnail(AnnotationDocument::decodeImage(stored.baseImagePNG));
        QImageWriter writer(out + u'/' + item.completeBaseName() + QStringLiteral(".jpg"), "jpeg");
        writer.setQuality(70);
        writer.write(thumb);
    });
    return double(timer.nsecsElapsed()) / 1e9;
}

// From a new history over a folder without derived images to the screenshot gallery
// painted (placeholders where thumbnails are missing), then to every derived image
// rebuilt and published.
void BM_ReloadCold(benchmark::State &state)
{
    Library &lib = library();
    std::unique_ptr<CaptureHistory> history;
    double firstPaint = 0, listed = 0, everyImage = 0, listing = 0, bare = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lib.forgetDerivedImages();
        history = lib.newHistory();
        listing += listFolderSeconds(history->currentDirectory());
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        waitForTask(history->loadEntries());
        listed += double(timer.nsecsElapsed()) / 1e9;
        CaptureGalleryView gallery(*history, {});
        gallery.resize(1100, 800);
        gallery.show();
        gallery.repaint();
        firstPaint += double(timer.nsecsElapsed()) / 1e9;
        const int pending = history->pendingDerivedImages();
        std::fprintf(stderr, "first paint at %.0f ms, the list published at %.0f ms\n",
                     firstPaint * 1000, listed * 1000);
        waitForTask(history->derivedImagesReady());
        everyImage += double(timer.nsecsElapsed()) / 1e9;
        state.PauseTiming();
        state.counters["pending_at_first_paint"] = pending;
        bare += bareThumbnailsSeconds(history->currentDirectory(),
                                      lib.home.home.path() + QStringLiteral("/bare"));
        state.ResumeTiming();
    }
    report(state, *history);
    const double n = double(state.iterations());
    state.counters["first_paint_ms"] = firstPaint / n * 1000;
    state.counters["listed_ms"] = listed / n * 1000;
    state.counters["listing_ms"] = listing / n * 1000;
    state.counters["first_paint_ratio"] = firstPaint / listing;
    state.counters["every_image_s"] = everyImage / n;
    state.counters["bare_thumbnails_s"] = bare / n;
    state.counters["every_image_ratio"] = everyImage / bare;
    state.counters["threads"] = CaptureHistory::derivedImageThreads();
    std::fprintf(stderr,
                 "cold reload of %d documents: first paint %.0f ms, of which %.0f ms to the list "
                 "published (bare listing %.0f ms, %.1fx); every derived image %.1f s (bare "
                 "thumbnails %.1f s, %.2fx) on %d threads\n",
                 documentCount, firstPaint / n * 1000, listed / n * 1000, listing / n * 1000,
                 firstPaint / listing, everyImage / n, bare / n, everyImage / bare,
                 CaptureHistory::derivedImageThreads());
}
BENCHMARK(BM_ReloadCold)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ReloadAfterRelaunch(benchmark::State &state)
{
    Library &lib = library();
    {
        // The derived images are current.
        const std::unique_ptr<CaptureHistory> first = lib.newHistory();
        waitForTask(first->loadEntries());
        waitForTask(first->derivedImagesReady());
    }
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
    waitForTask(history->derivedImagesReady());
    for (auto _ : state)
        waitForTask(history->loadEntries());
    report(state, *history);
}
BENCHMARK(BM_ReloadAgain)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Writing the documents is not measured.
    return runWidgetBenchmarks(argc, argv, [] {
        Library &lib = library();
        // The application has its widgets up before any reload: their first use is not
        // the reload's.
        const std::unique_ptr<CaptureHistory> empty = lib.newHistory();
        CaptureGalleryView warmUp(*empty, {});
        warmUp.resize(1100, 800);
        warmUp.show();
        warmUp.repaint();
        CaptureHistoryEntry sample;
        sample.sourceDescription = QStringLiteral("Screenshot-2026-01-01 10.00.00");
        sample.timestamp = QDateTime::currentDateTime();
        GalleryCard card(sample, GalleryDateBucket::today, {});
        card.resize(220, 180);
        card.show();
        card.repaint();
        return QStringLiteral("%1 documents").arg(documentCount);
    });
}
