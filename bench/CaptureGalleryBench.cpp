// Opening the main window's screenshot gallery, and the capture history window, over a
// history of 2,000 screenshots: the time from building the view to the first paint of
// every card on screen with its thumbnail, cold (thumbnails read from disk) and warm
// (thumbnails in the shared image cache), and the process's peak memory.
//
// Run inside the test session (scripts/test-session) or with QT_QPA_PLATFORM=offscreen.

#include "CaptureGalleryLibrary.h"
#include "history/CaptureHistoryModel.h"
#include "history/CaptureHistoryView.h"
#include "history/ThumbnailLoader.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QListView>

namespace {

constexpr int screenshotCount = 2000;

struct Library
{
    BenchHome home;
    CaptureGalleryLibrary gallery{home, screenshotCount};
};

Library &library()
{
    static Library shared;
    return shared;
}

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

void openHistoryWindow(benchmark::State &state, bool cold)
{
    CaptureGalleryLibrary &lib = library().gallery;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            lib.makeCold();
            state.ResumeTiming();
        }
        const double before = memoryMiB("VmRSS");
        QElapsedTimer timer;
        timer.start();
        CaptureHistoryView view(*lib.history, lib.actions);
        view.resize(760, 500);
        view.show();
        QCoreApplication::processEvents();
        QListView *grid = view.grid();
        const auto visibleRows = [&] {
            QList<int> rows;
            for (int row = 0; row < view.model()->rowCount(); ++row) {
                if (grid->viewport()->rect().intersects(grid->visualRect(view.model()->index(row))))
                    rows.append(row);
            }
            return rows;
        };
        spinUntil([&] {
            for (int row : visibleRows()) {
                const CaptureHistoryEntry &entry = view.model()->entry(row);
                if (ThumbnailLoader::cached(entry.thumbnailPath, entry.previewVersion).isNull())
                    return false;
            }
            return true;
        });
        grid->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["cells_on_screen"] = double(visibleRows().size());
        state.counters["rss_growth_MiB"] = memoryMiB("VmRSS") - before;
    }
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}

void BM_OpenHistoryWindowCold(benchmark::State &state)
{
    openHistoryWindow(state, true);
}
BENCHMARK(BM_OpenHistoryWindowCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenHistoryWindowWarm(benchmark::State &state)
{
    openHistoryWindow(state, false);
}
BENCHMARK(BM_OpenHistoryWindowWarm)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Writing and listing the documents is not measured.
    return runWidgetBenchmarks(argc, argv, [] {
        library();
        return QStringLiteral("history of %1 screenshots").arg(screenshotCount);
    });
}
