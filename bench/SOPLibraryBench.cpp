// Opening the main window's SOP section over a library of 1,000 SOPs whose thumbnails
// are on disk: the time from building the section to the first paint of every card on
// screen with its thumbnail, cold (thumbnails not in the shared image cache) and warm,
// with the peak memory, and when the reload that entering the section starts has read
// the library again ("reloaded_ms"). In the same run, as the reference, the screenshot gallery over 1,000
// screenshots, opened the same way.
//
// Run inside the test session (scripts/test-session) or with QT_QPA_PLATFORM=offscreen.
//   bench_sop_library

#include "BenchSupport.h"
#include "CaptureGalleryLibrary.h"
#include "api/OdooAPIClient.h"
#include "mainwindow/ComposerModel.h"
#include "mainwindow/SOPCard.h"
#include "mainwindow/SOPCardGrid.h"
#include "mainwindow/SOPLibraryState.h"
#include "mainwindow/SOPSectionView.h"
#include "tours/OrvTourDocument.h"
#include "tours/TourCatalog.h"
#include "tours/TourStore.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QUuid>

#include <memory>

namespace {

constexpr int libraryCount = 1000;

QByteArray screenshotPNG(int index)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    galleryScreenshot(index).save(&buffer, "PNG");
    return bytes;
}

struct Library
{
    Library()
    {
        SettingsStore &settings = *home.settings;
        store = std::make_unique<TourStore>(settings, home.center, nullptr, false);
        // Nobody is signed in: the catalog asks no server.
        catalog = std::make_unique<TourCatalog>(settings, [] { return std::unique_ptr<OdooAPIClient>(); });
        const QString folder = TourStore::sopsDirectory(settings);
        for (int t = 0; t < libraryCount; ++t) {
            OrvTourDocument document;
            TourLocalMetadata &m = document.metadata;
            m.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            m.name = QStringLiteral("SOP %1").arg(t);
            m.summary = t % 2 ? QStringLiteral("How the team handles case %1").arg(t) : QString();
            m.createdAt = QDateTime::currentDateTimeUtc().addSecs(-t * 600);
            m.lastModifiedAt = m.createdAt;
            if (t % 3 == 0)
                m.odooTourId = t + 1;
            TourShot shot;
            shot.id = QStringLiteral("shot1");
            shot.hasOriginal = true;
            m.shots.append(shot);
            for (int step = 0; step < 3; ++step) {
                TourLocalStep s;
                s.shotId = shot.id;
                s.content = QStringLiteral("Step %1").arg(step + 1);
                m.steps.append(s);
            }
            document.originals.insert(shot.id, screenshotPNG(t));
            QFile file(folder + QStringLiteral("/SOP %1.orvtour").arg(t));
            file.open(QIODevice::WriteOnly);
            file.write(document.encode());
        }
        // The first listing writes every thumbnail; the benchmark starts from there.
        waitForTask(store->loadEntries());
    }

    // New modification times for the thumbnails, so the section keys them anew and
    // finds none in the image cache.
    void makeCold()
    {
        const QDateTime now = QDateTime::currentDateTime().addSecs(++coldRuns);
        for (const TourListEntry &entry : store->entries()) {
            QFile file(entry.thumbnailPath);
            file.open(QIODevice::ReadWrite);
            file.setFileTime(now, QFileDevice::FileModificationTime);
        }
    }

    BenchHome home;
    std::unique_ptr<TourStore> store;
    std::unique_ptr<TourCatalog> catalog;
    ComposerModel composer;
    CaptureGalleryLibrary gallery{home, libraryCount};
    int coldRuns = 0;
};

Library &library()
{
    static Library shared;
    return shared;
}

QList<int> rowsOnScreen(SOPCardGrid &grid)
{
    QList<int> rows;
    const QRect visible = grid.viewport()->rect();
    for (int row = 0; row < grid.entries().size(); ++row) {
        if (grid.cardRect(row).intersects(visible))
            rows.append(row);
    }
    return rows;
}

void openSOPSection(benchmark::State &state, bool cold)
{
    Library &lib = library();
    int cards = 0;
    double reloaded = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            lib.makeCold();
            state.ResumeTiming();
        }
        const double before = memoryMiB("VmRSS");
        QElapsedTimer timer;
        timer.start();
        SOPSectionServices services;
        services.settings = lib.home.settings.get();
        services.notifications = &lib.home.center;
        services.store = lib.store.get();
        services.catalog = lib.catalog.get();
        services.composer = &lib.composer;
        SOPLibraryState libraryState;
        SOPSectionView section(std::move(services), libraryState);
        section.resize(1100, 800);
        section.show();
        SOPCardGrid &grid = *section.grid();
        // The cards come from the list the application already holds; the reload that
        // showing starts runs on behind them.
        spinUntil([&] {
            if (grid.entries().size() != libraryCount)
                return false;
            const QList<int> rows = rowsOnScreen(grid);
            if (rows.isEmpty())
                return false;
            for (int row : rows) {
                if (grid.lookOf(row).thumbnail.isNull())
                    return false;
            }
            cards = int(rows.size());
            return true;
        });
        grid.viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        spinUntil([&] { return !section.isLoading(); });
        reloaded += double(timer.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
        state.counters["rss_growth_MiB"] = memoryMiB("VmRSS") - before;
    }
    state.counters["cards_on_screen"] = double(cards);
    state.counters["reloaded_ms"] = reloaded / double(state.iterations());
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}

void BM_OpenSOPSectionCold(benchmark::State &state)
{
    openSOPSection(state, true);
}
BENCHMARK(BM_OpenSOPSectionCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenSOPSectionWarm(benchmark::State &state)
{
    openSOPSection(state, false);
}
BENCHMARK(BM_OpenSOPSectionWarm)->UseManualTime()->Unit(benchmark::kMillisecond);

// The reference: the screenshot gallery over as many screenshots.
void BM_OpenCaptureSectionCold(benchmark::State &state)
{
    benchmarkCaptureGalleryOpening(state, library().gallery, true);
}
BENCHMARK(BM_OpenCaptureSectionCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenCaptureSectionWarm(benchmark::State &state)
{
    benchmarkCaptureGalleryOpening(state, library().gallery, false);
}
BENCHMARK(BM_OpenCaptureSectionWarm)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, [] {
        library();
        return QStringLiteral("%1 SOPs and as many screenshots").arg(libraryCount);
    });
}
