// The stop of a 10-minute 1080p30 recording with two sound tracks: remuxing the fragmented
// file the writer leaves into an ordinary MP4 with its index first (packets copied).
// Beside it, in the same run, `ffmpeg -c copy -movflags faststart` over the same file,
// and the ratio of the two. The 10 minutes are a 10 s clip from the recorder's own writer
// repeated by ffmpeg into one fragmented file, as the writer lays it out; part of each
// frame is noise, so the file has the full 8 Mb/s (about 600 MB).
//
// Run: build/ci/bench/bench_recording_remux

#include "OffscreenBenchMain.h"
#include "recording/Mp4Remux.h"
#include "support/WrittenRecording.h"

#include <chrono>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int kFps = 30;
constexpr int kClipSeconds = 10;
constexpr int kRepeats = 60;
const QSize kSize(1920, 1080);

QImage desktopFrame(int index)
{
    QImage image(kSize, QImage::Format_RGB32);
    image.fill(QColor(245, 245, 247));
    QPainter painter(&image);
    painter.fillRect(0, 0, kSize.width(), 44, QColor(38, 42, 50));
    for (int row = 0; row < 64; ++row) {
        const int y = 64 + row * 16 - (index * 6) % 16;
        const int width = 180 + (row * 733 + (index * 6) / 16 * 97) % 1200;
        painter.fillRect(330, y, width, 8, QColor::fromHsv((row * 47 + index) % 360, 120, 200));
    }
    painter.fillRect(360 + index * 13 % 1400, 480 + index * 9 % 500, 22, 22, Qt::black);
    painter.end();
    // A band of video-like noise, so that the encoder spends its whole 8 Mb/s and the
    // file is as large as a recording gets.
    quint32 seed = 2654435761u * quint32(index + 1);
    for (int y = 700; y < 1000; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < kSize.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (seed >> 8);
        }
    }
    return image;
}

bool makeClip(const QString &path)
{
    VideoWriterSettings settings;
    settings.path = path;
    settings.frameSize = kSize;
    settings.frameRate = kFps;
    settings.systemAudio = true;
    settings.microphone = true;
    std::vector<QImage> frames;
    for (int i = 0; i < kFps; ++i)
        frames.push_back(desktopFrame(i));
    return writeRecording(
        settings, kFps * kClipSeconds,
        [&](int i) -> const QImage & { return frames[size_t(i % kFps)]; },
        [](MediaTrack track, qint64 sample) {
            return toneBlock(track == MediaTrack::SystemAudio ? 440 : 660, sample);
        });
}

bool runFfmpeg(const QStringList &arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} +
                     arguments);
    return ffmpeg.waitForFinished(600'000) && ffmpeg.exitCode() == 0;
}

struct LongRecording
{
    QTemporaryDir dir;
    QString fragmented;
    bool made = false;

    LongRecording()
    {
        const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
        fragmented = dir.filePath(QStringLiteral("recording.mp4"));
        made = makeClip(clip) &&
               runFfmpeg({QStringLiteral("-stream_loop"), QString::number(kRepeats - 1),
                          QStringLiteral("-i"), clip, QStringLiteral("-map"), QStringLiteral("0"),
                          QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-movflags"),
                          QStringLiteral("frag_keyframe+empty_moov+default_base_moof"),
                          QStringLiteral("-frag_duration"), QStringLiteral("1000000"), fragmented});
    }
};

LongRecording &recording()
{
    static LongRecording shared;
    return shared;
}

double seconds(const std::function<bool()> &run, bool *ok)
{
    const auto start = std::chrono::steady_clock::now();
    *ok = run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RemuxTenMinutes1080pBesideFfmpeg(benchmark::State &state)
{
    LongRecording &long10 = recording();
    if (!long10.made) {
        state.SkipWithError("the 10-minute recording could not be made");
        return;
    }
    double ours = 0;
    double reference = 0;
    int runs = 0;
    for (auto _ : state) {
        const QString out = long10.dir.filePath(QStringLiteral("ours.mp4"));
        const QString ref = long10.dir.filePath(QStringLiteral("ffmpeg.mp4"));
        QFile::remove(out);
        QFile::remove(ref);
        bool ok = false;
        const double remux =
            seconds([&] { return remuxToFaststartMp4(long10.fragmented, out).ok; }, &ok);
        ours += remux;
        if (!ok) {
            state.SkipWithError("the remux failed");
            return;
        }
        reference += seconds(
            [&] {
                return runFfmpeg({QStringLiteral("-i"), long10.fragmented, QStringLiteral("-map"),
                                  QStringLiteral("0"), QStringLiteral("-c"), QStringLiteral("copy"),
                                  QStringLiteral("-movflags"), QStringLiteral("faststart"), ref});
            },
            &ok);
        if (!ok) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(remux);
        ++runs;
    }
    state.counters["remux_s"] = ours / runs;
    state.counters["ffmpeg_copy_faststart_s"] = reference / runs;
    state.counters["ratio"] = ours / reference;
    state.counters["file_MB"] = double(QFileInfo(long10.fragmented).size()) / 1e6;
}

} // namespace

BENCHMARK(BM_RemuxTenMinutes1080pBesideFfmpeg)
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
