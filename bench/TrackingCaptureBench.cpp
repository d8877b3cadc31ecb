// One periodic tracking capture as the capture loop makes it (grab of the first display,
// half-size smooth scaling, JPEG at quality 50, Base64, append to a queue that already
// holds 200 screenshots) against the bare MIT-SHM grab of the same display, plus the
// two halves of the difference. Run it on a display of the size to measure, showing a
// busy picture (a black screen encodes far faster than a desktop does), e.g. inside
// scripts/test-session:
//   Xvfb :9 -screen 0 1920x1080x24 & export DISPLAY=:9
//   convert -size 1920x1080 plasma:fractal busy.png && display -window root busy.png
//   bench_tracking_capture

#include "platform/ScreenCapture.h"
#include "tracking/PendingDataStore.h"
#include "tracking/ScreenCaptureManager.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

constexpr int queuedBefore = 200;
constexpr int quality = 50;

ScreenCapture &screen()
{
    static std::shared_ptr<ScreenCapture> capture = makeX11ScreenCapture();
    return *capture;
}

ScreenDisplay firstDisplay()
{
    return screen().shareableContent(false, true).displays.first();
}

QString label(const ScreenDisplay &display)
{
    return QStringLiteral("%1x%2").arg(display.width()).arg(display.height());
}

ScreenshotUploadRequest requestFor(const QByteArray &jpeg)
{
    return {42,
            QString::fromLatin1(jpeg.toBase64()),
            QStringLiteral("desktop_capture"),
            QString(),
            QStringLiteral("Text Editor"),
            37,
            QStringLiteral("2026-03-01T09:15:00Z")};
}

// A queue folder holding `queuedBefore` screenshots like the ones the loop takes now,
// restored before every iteration so each one appends to the same queue: rewritten by
// the store, as in a running application, or copied in, as the store finds it the first
// time after a launch.
class SeededQueue
{
public:
    SeededQueue() : m_store(m_dir.path())
    {
        const QByteArray jpeg =
            *ImageCompressor::compressToJPEG(*ScreenCaptureManager::captureHalfSize(screen()), quality);
        m_entries = QList<ScreenshotUploadRequest>(queuedBefore, requestFor(jpeg));
        m_store.saveScreenshots(m_entries);
        m_seed = m_dir.filePath(QStringLiteral("seed.json"));
        QFile::copy(m_store.screenshotsFile(), m_seed);
        m_jpegBytes = jpeg.size();
    }

    void restore() { m_store.saveScreenshots(m_entries); }
    void restoreAsFound()
    {
        QFile::remove(m_store.screenshotsFile());
        QFile::copy(m_seed, m_store.screenshotsFile());
    }

    PendingDataStore &store() { return m_store; }
    qint64 queueBytes() const { return QFile(m_seed).size(); }
    qint64 jpegBytes() const { return m_jpegBytes; }

private:
    QTemporaryDir m_dir;
    PendingDataStore m_store;
    QList<ScreenshotUploadRequest> m_entries;
    QString m_seed;
    qint64 m_jpegBytes = 0;
};

void BM_BareShmGrab(benchmark::State &state)
{
    const ScreenDisplay display = firstDisplay();
    for (auto _ : state) {
        QImage image = screen().captureDisplay(display, false);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(label(display).toStdString());
}

void BM_TrackingCaptureCycle(benchmark::State &state)
{
    SeededQueue queue;
    for (auto _ : state) {
        const std::optional<QImage> half = ScreenCaptureManager::captureHalfSize(screen());
        const std::optional<QByteArray> jpeg = ImageCompressor::compressToJPEG(*half, quality);
        // What SyncEngine::queueScreenshot does once the queue's owner is settled.
        queue.store().appendScreenshot(requestFor(*jpeg));
        state.PauseTiming();
        queue.restore();
        state.ResumeTiming();
    }
    state.SetLabel(label(firstDisplay()).toStdString());
    state.counters["jpeg_kB"] = double(queue.jpegBytes()) / 1024;
    state.counters["queue_MB"] = double(queue.queueBytes()) / (1024 * 1024);
}

// The parts of the cycle after the grab, each alone.
void BM_HalfScaleAndJpeg(benchmark::State &state)
{
    const QImage frame = screen().captureDisplay(firstDisplay(), false);
    for (auto _ : state) {
        const QImage half = frame.scaled(frame.width() / 2, frame.height() / 2, Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation);
        std::optional<QByteArray> jpeg = ImageCompressor::compressToJPEG(half, quality);
        benchmark::DoNotOptimize(jpeg->constData());
    }
}

void BM_AppendToQueueOf200(benchmark::State &state)
{
    SeededQueue queue;
    const ScreenshotUploadRequest request = queue.store().loadScreenshots().first();
    for (auto _ : state) {
        queue.store().appendScreenshot(request);
        state.PauseTiming();
        queue.restore();
        state.ResumeTiming();
    }
}

void BM_FirstAppendAfterLaunch(benchmark::State &state)
{
    SeededQueue queue;
    const ScreenshotUploadRequest request = queue.store().loadScreenshots().first();
    queue.restoreAsFound();
    for (auto _ : state) {
        queue.store().appendScreenshot(request);
        state.PauseTiming();
        queue.restoreAsFound();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_BareShmGrab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackingCaptureCycle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalfScaleAndJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendToQueueOf200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstAppendAfterLaunch)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
