// A GIF recording of 100 frames of 1280 × 720 (ten seconds at ten frames a second), fed
// as fast as the recorder takes them: encoding seconds per recorded second, the file's
// size and the peak resident memory of the process and how far the recording raised it. The frames are a moving colour
// gradient under text-like stripes, so each one needs its own palette.

#include "BenchSupport.h"
#include "OffscreenBenchMain.h"
#include "foundation/Clock.h"
#include "recording/GIFRecorder.h"

#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>

#include <sys/resource.h>

namespace {

constexpr int kFrames = 100;
// Distinct pictures cycled through, so the frames held by the benchmark stay small
// beside what the recording needs.
constexpr int kPictures = 10;
constexpr auto kInterval = std::chrono::milliseconds(100);

// Time moves one interval per frame, so every frame takes a slot.
class SteppingClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::chrono::steady_clock::time_point monotonicNow() const override { return m_now; }
    QCoro::Task<bool> sleep(std::chrono::milliseconds, std::stop_token) override { co_return true; }
    void step() { m_now += kInterval; }

private:
    std::chrono::steady_clock::time_point m_now{std::chrono::hours(1)};
};

class DirectStream final : public ScreenFrameStream
{
public:
    void start(SampleHandler samples, ErrorHandler) override { m_samples = std::move(samples); }
    void stop() override { m_samples = nullptr; }
    void deliver(ScreenFrame frame) { m_samples(std::move(frame)); }

private:
    SampleHandler m_samples;
};

QImage screenFrame(int index)
{
    QImage image(1280, 720, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1280, 720);
    gradient.setColorAt(0, QColor::fromHsv((index * 3) % 360, 180, 240));
    gradient.setColorAt(1, QColor::fromHsv((index * 3 + 160) % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::NoPen);
    for (int line = 0; line < 40; ++line) {
        painter.setBrush(QColor::fromHsv((line * 29) % 360, 60, line % 2 ? 250 : 30));
        painter.drawRect(80 + (line * 37 + index * 4) % 400, 40 + line * 16, 300 + (line * 53) % 500, 7);
    }
    return image;
}

// CPU seconds of every thread of the process so far: the encoding runs on the
// recorder's own thread, which the benchmark's CPU column does not see.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_Record720p(benchmark::State &state)
{
    std::vector<QImage> frames;
    for (int i = 0; i < kPictures; ++i)
        frames.push_back(screenFrame(i * 7));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bench.gif"));
    qint64 bytes = 0;
    double peakMiB = 0;
    double riseMiB = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        resetPeakResident();
        const double before = memoryMiB("VmRSS");
        SteppingClock clock;
        GIFRecorder recorder(path, kInterval, clock);
        auto stream = std::make_unique<DirectStream>();
        DirectStream *feed = stream.get();
        recorder.start(std::move(stream));
        for (int i = 0; i < kFrames; ++i) {
            clock.step();
            feed->deliver({frames[std::size_t(i % kPictures)], clock.monotonicNow().time_since_epoch(), kInterval});
        }
        recorder.stop();
        peakMiB = peakResidentMiB();
        riseMiB = std::max(riseMiB, peakMiB - before);
        cpuSeconds += processCpuSeconds() - cpuBefore;
        bytes = QFileInfo(path).size();
    }
    const double recordedSeconds = kFrames * std::chrono::duration<double>(kInterval).count();
    state.counters["s_per_recorded_s"] =
        benchmark::Counter(recordedSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["cpu_s_per_recorded_s"] = cpuSeconds / double(state.iterations()) / recordedSeconds;
    state.counters["file_MB"] = double(bytes) / 1e6;
    state.counters["peak_MiB"] = peakMiB;
    state.counters["recording_MiB"] = riseMiB;
}

BENCHMARK(BM_Record720p)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
