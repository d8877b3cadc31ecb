// Saving a trim of a whole 60 s 1080p30 recording with two sound tracks: decoding,
// libx264 at preset medium (8 Mb/s), AAC for both tracks and the muxer. Beside it, in the
// same run, libx264 alone at the same settings over the same frames, which is the floor
// any re-encoding export stands on. Reported: wall and CPU seconds (all threads) and
// each per second of the clip. The recording is made first by the recorder's own
// writer from desktop-like frames. Also timed: making the strip's 14 pictures of it.
//
// Run: build/ci/bench/bench_trim_export

#include "OffscreenBenchMain.h"
#include "recording/TrimExport.h"
#include "support/WrittenRecording.h"

#include <chrono>
#include <memory>
#include <sys/resource.h>
#include <vector>

#include <QPainter>
#include <QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kFps = 30;
constexpr int kSeconds = 60;
constexpr int kDistinctFrames = kFps;
const QSize kSize(1920, 1080);

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A desktop: title bar, side panel, rows of "text" that scroll six pixels a frame and a
// pointer-sized square crossing the screen.
QImage desktopFrame(int index)
{
    QImage image(kSize, QImage::Format_RGB32);
    image.fill(QColor(245, 245, 247));
    QPainter painter(&image);
    painter.fillRect(0, 0, kSize.width(), 44, QColor(38, 42, 50));
    painter.fillRect(0, 44, 300, kSize.height() - 44, QColor(222, 228, 238));
    for (int row = 0; row < 64; ++row) {
        const int y = 64 + row * 16 - (index * 6) % 16;
        const int width = 180 + (row * 733 + (index * 6) / 16 * 97) % 1200;
        painter.fillRect(330, y, width, 8, QColor::fromHsv((row * 47) % 360, 50, 95));
    }
    painter.fillRect(360 + index * 40, 480 + index * 9, 22, 22, Qt::black);
    return image;
}

std::vector<QImage> desktopFrames()
{
    std::vector<QImage> frames;
    for (int i = 0; i < kDistinctFrames; ++i)
        frames.push_back(desktopFrame(i));
    return frames;
}

// The recording: 60 s from the recorder's writer, with system sound and microphone.
bool makeRecording(const QString &path, const std::vector<QImage> &frames)
{
    VideoWriterSettings settings;
    settings.path = path;
    settings.frameSize = kSize;
    settings.frameRate = kFps;
    settings.systemAudio = true;
    settings.microphone = true;
    return writeRecording(
        settings, kFps * kSeconds,
        [&](int i) -> const QImage & { return frames[size_t(i % kDistinctFrames)]; },
        [](MediaTrack track, qint64 sample) {
            return toneBlock(track == MediaTrack::SystemAudio ? 440 : 660, sample);
        });
}

struct Recording
{
    QTemporaryDir dir;
    QString path;
    std::vector<QImage> frames = desktopFrames();
    bool made = false;

    Recording()
    {
        path = dir.filePath(QStringLiteral("recording.mp4"));
        made = makeRecording(path, frames);
    }
};

Recording &recording()
{
    static Recording shared;
    return shared;
}

void report(benchmark::State &state, double wall, double cpu, int runs)
{
    const double clip = double(kSeconds) * runs;
    state.counters["wall_s"] = wall / runs;
    state.counters["cpu_s"] = cpu / runs;
    state.counters["wall_per_clip_s"] = wall / clip;
    state.counters["cpu_per_clip_s"] = cpu / clip;
}

void BM_TrimExportWhole60s1080p30TwoSoundTracks(benchmark::State &state)
{
    Recording &source = recording();
    if (!source.made) {
        state.SkipWithError("the recording could not be made");
        return;
    }
    double wall = 0;
    double cpu = 0;
    int runs = 0;
    for (auto _ : state) {
        const QString out = source.dir.filePath(QStringLiteral("trimmed-%1.mp4").arg(runs));
        const double cpuBefore = cpuSeconds();
        const double wallBefore = wallSeconds();
        TrimExport::exportRange(source.path, out, 0, kSeconds);
        wall += wallSeconds() - wallBefore;
        cpu += cpuSeconds() - cpuBefore;
        ++runs;
        QFile::remove(out);
    }
    report(state, wall, cpu, runs);
}

// What the editor waits for before it shows the strip: the 14 pictures of the same
// recording.
void BM_StripThumbnails60s1080p30(benchmark::State &state)
{
    Recording &source = recording();
    if (!source.made) {
        state.SkipWithError("the recording could not be made");
        return;
    }
    qsizetype pictures = 0;
    for (auto _ : state)
        pictures = TrimExport::thumbnails(source.path, kSeconds).size();
    state.counters["pictures"] = double(pictures);
}

struct CodecDeleter
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameDeleter
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketDeleter
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};

void BM_BareX264Medium60s1080p30(benchmark::State &state)
{
    Recording &source = recording();
    // The same frames in the encoder's own format, converted before the clock runs.
    std::vector<std::unique_ptr<AVFrame, FrameDeleter>> frames;
    SwsContext *scaler =
        sws_getContext(kSize.width(), kSize.height(), AV_PIX_FMT_BGRA, kSize.width(),
                       kSize.height(), AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    for (const QImage &image : source.frames) {
        std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = kSize.width();
        frame->height = kSize.height();
        av_frame_get_buffer(frame.get(), 0);
        const uint8_t *planes[1] = {image.constBits()};
        const int strides[1] = {int(image.bytesPerLine())};
        sws_scale(scaler, planes, strides, 0, image.height(), frame->data, frame->linesize);
        frames.push_back(std::move(frame));
    }
    sws_freeContext(scaler);

    double wall = 0;
    double cpu = 0;
    int runs = 0;
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        const double wallBefore = wallSeconds();
        const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
        std::unique_ptr<AVCodecContext, CodecDeleter> c(avcodec_alloc_context3(codec));
        c->width = kSize.width();
        c->height = kSize.height();
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, kFps};
        c->framerate = AVRational{kFps, 1};
        c->bit_rate = 8'000'000;
        av_opt_set(c->priv_data, "preset", "medium", 0);
        av_opt_set(c->priv_data, "profile", "high", 0);
        if (avcodec_open2(c.get(), codec, nullptr) < 0) {
            state.SkipWithError("libx264 did not open");
            return;
        }
        int64_t bytes = 0;
        const auto drain = [&] {
            while (avcodec_receive_packet(c.get(), packet.get()) >= 0) {
                bytes += packet->size;
                av_packet_unref(packet.get());
            }
        };
        for (int i = 0; i < kFps * kSeconds; ++i) {
            AVFrame *frame = frames[size_t(i % kDistinctFrames)].get();
            frame->pts = i;
            avcodec_send_frame(c.get(), frame);
            drain();
        }
        avcodec_send_frame(c.get(), nullptr);
        drain();
        wall += wallSeconds() - wallBefore;
        cpu += cpuSeconds() - cpuBefore;
        ++runs;
        benchmark::DoNotOptimize(bytes);
    }
    report(state, wall, cpu, runs);
}

} // namespace

BENCHMARK(BM_TrimExportWhole60s1080p30TwoSoundTracks)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_StripThumbnails60s1080p30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_BareX264Medium60s1080p30)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
