// Full-display capture: the X11 screen service (MIT-SHM, and plain GetImage for
// comparison) against QScreen::grabWindow. Run it on a display of the size to measure,
// e.g. `Xvfb :9 -screen 0 1920x1080x24 & DISPLAY=:9 bench_screen_capture`.

#include "platform/ScreenCapture.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace {

std::shared_ptr<ScreenCapture> &shmCapture()
{
    static std::shared_ptr<ScreenCapture> capture = makeX11ScreenCapture();
    return capture;
}

std::shared_ptr<ScreenCapture> &plainCapture()
{
    static std::shared_ptr<ScreenCapture> capture = [] {
        qputenv("ORVELO_X11_NO_SHM", "1");
        auto made = makeX11ScreenCapture();
        qunsetenv("ORVELO_X11_NO_SHM");
        return made;
    }();
    return capture;
}

void captureWith(benchmark::State &state, ScreenCapture &capture)
{
    const ScreenDisplay display = capture.shareableContent(false, true).displays.first();
    for (auto _ : state) {
        QImage image = capture.captureDisplay(display, false);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(QStringLiteral("%1x%2").arg(display.width()).arg(display.height()).toStdString());
}

void BM_X11Shm(benchmark::State &state)
{
    captureWith(state, *shmCapture());
}

void BM_X11GetImage(benchmark::State &state)
{
    captureWith(state, *plainCapture());
}

void BM_QScreenGrabWindow(benchmark::State &state)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    for (auto _ : state) {
        QPixmap pixmap = screen->grabWindow(0);
        QImage image = pixmap.toImage();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(QStringLiteral("%1x%2").arg(screen->size().width()).arg(screen->size().height()).toStdString());
}

BENCHMARK(BM_X11Shm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X11GetImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QScreenGrabWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
