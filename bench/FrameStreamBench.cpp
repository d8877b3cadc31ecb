// The X11 frame stream's cost per frame: the grab into a pooled buffer, the pointer and,
// for an application, the window listing and the black outside its windows. The stream
// runs at its highest rate; cpu_ms_per_frame is the process's CPU time over the frames
// delivered. Run it on a display of the size to measure, e.g.
// `Xvfb :9 -screen 0 1920x1080x24 & DISPLAY=:9 bench_frame_stream`.

#include "platform/ScreenCapture.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <ctime>
#include <mutex>

#include <QGuiApplication>

namespace {

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void BM_FrameStream(benchmark::State &state, FrameStreamTarget::Kind kind, bool showsCursor)
{
    auto capture = makeX11ScreenCapture();
    FrameStreamTarget target;
    target.kind = kind;
    target.display = capture->shareableContent(false, true).displays.first();
    target.processID = QCoreApplication::applicationPid(); // no windows: a black frame
    FrameStreamConfiguration configuration;
    configuration.framesPerSecond = 240;
    configuration.showsCursor = showsCursor;
    auto stream = capture->frameStream(target, configuration);

    std::mutex mutex;
    std::condition_variable delivered;
    qint64 frames = 0;
    stream->start(
        [&](ScreenFrame frame) {
            benchmark::DoNotOptimize(frame.image.constBits());
            std::lock_guard lock(mutex);
            ++frames;
            delivered.notify_one();
        },
        [](const QString &message) { qFatal("%s", qPrintable(message)); });
    const double cpuBefore = processCpuSeconds();
    qint64 seen = 0;
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        delivered.wait(lock, [&] { return frames > seen; });
        seen = frames;
    }
    stream->stop();
    state.counters["cpu_ms_per_frame"] =
        (processCpuSeconds() - cpuBefore) * 1000.0 / double(std::max<qint64>(seen, 1));
    state.SetLabel(QStringLiteral("%1x%2")
                       .arg(target.display.width())
                       .arg(target.display.height())
                       .toStdString());
}

BENCHMARK_CAPTURE(BM_FrameStream, display, FrameStreamTarget::Kind::Display, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameStream, display_with_pointer, FrameStreamTarget::Kind::Display, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameStream, application, FrameStreamTarget::Kind::Application, false)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
