// The MP4 path of screen recording at 1920 × 1080 and 30 fps: BGRA to YUV conversion,
// libx264 (veryfast, 8 Mb/s) and the muxer, with and without the two AAC tracks. Frames
// go in as fast as the writer takes them; each run records three seconds. Reported:
// wall-clock milliseconds per frame and CPU seconds (all threads) per recorded second,
// the share of a core that real-time recording needs.

#include "OffscreenBenchMain.h"
#include "recording/Mp4FileWriter.h"

#include <cmath>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

constexpr int kFps = 30;
constexpr int kSeconds = 3;

// A desktop-like picture: a dark title bar, a side panel, rows of "text" scrolled by six
// pixels a frame, a photo-like area and a pointer-sized square moving over it.
QImage screenFrame(int index)
{
    QRandomGenerator random(1);
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter painter(&image);
    painter.fillRect(0, 0, 1920, 48, QColor(40, 44, 52));
    painter.fillRect(0, 48, 280, 1032, QColor(220, 226, 236));
    const int scroll = index * 6;
    for (int row = 0; row < 70; ++row) {
        const int y = 70 + row * 16 - scroll % 16;
        painter.fillRect(300, y, 200 + (row * 977 + scroll / 16 * 131) % 1300, 8,
                         QColor::fromHsv((row * 53) % 360, 40, 90));
    }
    painter.end();
    for (int y = 600; y < 1000; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 1300; x < 1860; ++x)
            line[x] = qRgb(int(random.bounded(256)), (x + y) & 0xff, (x * y) & 0xff);
    }
    QPainter pointer(&image);
    pointer.fillRect(400 + index * 20, 500 + index * 5, 24, 24, Qt::black);
    return image;
}

AudioBuffer toneBuffer(qint64 firstSample)
{
    AudioBuffer buffer;
    buffer.data.resize(1024 * 2 * 4);
    auto *samples = reinterpret_cast<float *>(buffer.data.data());
    for (int i = 0; i < 1024; ++i)
        samples[2 * i] = samples[2 * i + 1] =
            0.3f * float(std::sin(2 * M_PI * 440 * double(firstSample + i) / 44100));
    buffer.time = std::chrono::nanoseconds(firstSample * 1'000'000'000LL / 44100);
    return buffer;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void waitUntilReady(const Mp4FileWriter &writer, MediaTrack track)
{
    while (!writer.isReadyForMore(track))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void recordMp4(benchmark::State &state, bool withAudio)
{
    std::vector<QImage> frames;
    for (int i = 0; i < kFps; ++i)
        frames.push_back(screenFrame(i));
    QTemporaryDir dir;
    double cpu = 0;
    double wall = 0;
    double recorded = 0;
    qint64 frameCount = 0;
    for (auto _ : state) {
        VideoWriterSettings settings;
        settings.path = dir.filePath(QStringLiteral("bench.mp4"));
        settings.frameSize = QSize(1920, 1080);
        settings.frameRate = kFps;
        settings.systemAudio = withAudio;
        settings.microphone = withAudio;
        const double cpuBefore = cpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        Mp4FileWriter writer(settings);
        writer.beginSession(std::chrono::nanoseconds(0));
        qint64 nextAudio = 0;
        for (int i = 0; i < kFps * kSeconds; ++i) {
            const std::chrono::nanoseconds time(qint64(i) * 1'000'000'000LL / kFps);
            while (withAudio && nextAudio * 1'000'000'000LL / 44100 <= time.count()) {
                for (MediaTrack track : {MediaTrack::SystemAudio, MediaTrack::Microphone}) {
                    waitUntilReady(writer, track);
                    writer.appendAudio(
                        track, toneBuffer(nextAudio),
                        std::chrono::nanoseconds(nextAudio * 1'000'000'000LL / 44100));
                }
                nextAudio += 1024;
            }
            waitUntilReady(writer, MediaTrack::Video);
            writer.appendVideo(frames[size_t(i % kFps)], time);
        }
        if (!writer.finish())
            state.SkipWithError("the file could not be completed");
        cpu += cpuSeconds() - cpuBefore;
        wall +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        recorded += kSeconds;
        frameCount += kFps * kSeconds;
    }
    state.SetItemsProcessed(frameCount);
    state.counters["ms/frame"] = frameCount > 0 ? wall * 1000 / double(frameCount) : 0;
    state.counters["cpu_s/recorded_s"] = recorded > 0 ? cpu / recorded : 0;
}

void BM_Mp4Video1080p30(benchmark::State &state)
{
    recordMp4(state, false);
}

void BM_Mp4VideoAndTwoAudioTracks1080p30(benchmark::State &state)
{
    recordMp4(state, true);
}

} // namespace

BENCHMARK(BM_Mp4Video1080p30)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Mp4VideoAndTwoAudioTracks1080p30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
