// MP4 files written from synthetic frames and tones, read back by ffprobe and ffmpeg:
// the tracks and their order, a clean decode, rising packet times, the length with a
// pause, a muted stretch left out, the first sound in step with the frames whichever
// reaches the writer first, the webcam disc in the decoded frames and an empty
// recording's file removed.

#include "recording/Mp4FileWriter.h"

#include "FakeMediaSources.h"
#include "Mp4Boxes.h"
#include "SmallDisk.h"
#include "recording/CameraCaptureController.h"
#include "recording/VideoSamplePipeline.h"
#include "support/RecordedMedia.h"
#include "support/SyntheticCameraSource.h"
#include "support/ToolRun.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <thread>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

namespace {

constexpr int kFps = 30;
const QSize kSize(320, 240);
// A monotonic-clock origin well away from zero, as real capture times are.
constexpr nanoseconds kOrigin = std::chrono::hours(5);

// A writer of frames and system audio (and the microphone, when asked) whose errors fail
// the test.
VideoWriterSettings soundSettings(const QString &path, QSize frameSize, bool microphone)
{
    VideoWriterSettings settings;
    settings.path = path;
    settings.frameSize = frameSize;
    settings.frameRate = kFps;
    settings.systemAudio = true;
    settings.microphone = microphone;
    settings.onError = [](const VideoRecorderError &error) {
        ADD_FAILURE() << error.userFacingMessage().toStdString();
    };
    return settings;
}

QImage paintedFrame(int index)
{
    QImage image(kSize, QImage::Format_RGB32);
    image.fill(QColor(40, 60, 90));
    QPainter painter(&image);
    painter.fillRect(QRect((index * 4) % kSize.width(), 80, 60, 60), QColor(230, 200, 30));
    return image;
}

AudioBuffer tone(double frequency, qint64 firstSample, int frames = 1024)
{
    AudioBuffer buffer;
    buffer.data.resize(frames * 2 * 4);
    auto *samples = reinterpret_cast<float *>(buffer.data.data());
    for (int i = 0; i < frames; ++i) {
        const float value =
            0.5f * float(std::sin(2 * M_PI * frequency * double(firstSample + i) / 44100));
        samples[2 * i] = samples[2 * i + 1] = value;
    }
    buffer.time = kOrigin + nanoseconds(firstSample * 1'000'000'000LL / 44100);
    return buffer;
}

// What a feed does at a time, in seconds from its start.
struct Feed
{
    double seconds = 5;
    std::optional<std::pair<double, double>> pause;
    std::optional<std::pair<double, double>> micMuted;
    std::function<void(VideoSamplePipeline &, double)> at = nullptr;
};

void waitUntilReady(const Mp4FileWriter &writer, MediaTrack track)
{
    // The writer drops what does not fit; the test waits instead, as a real-time source
    // would simply have come later.
    while (!writer.isReadyForMore(track))
        std::this_thread::sleep_for(milliseconds(1));
}

// One sound track decoded to mono on the file's timeline, as players have it: a gap in
// the packets is silence.
std::vector<float> decodedSound(const QString &path, int stream)
{
    const ToolRun decoded = runTool(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
         QStringLiteral("-map"), QStringLiteral("0:%1").arg(stream), QStringLiteral("-af"),
         QStringLiteral("aresample=async=1:first_pts=0"), QStringLiteral("-ac"),
         QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-")});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.errors.toStdString();
    const auto *samples = reinterpret_cast<const float *>(decoded.output.constData());
    return std::vector<float>(samples, samples + decoded.output.size() / qsizetype(sizeof(float)));
}

// Feeds frames at 30 fps and a tone per audio track in time order, through the sample
// pipeline, and completes the file.
bool record(const QString &path, const Feed &feed)
{
    const VideoWriterSettings settings = soundSettings(path, kSize, true);
    Mp4FileWriter writer(settings);
    VideoSamplePipeline pipeline(&writer);
    pipeline.setAccepting(true);

    qint64 nextAudio = 0;
    int nextFrame = 0;
    bool paused = false;
    bool muted = false;
    const auto within = [](const auto &range, double t) {
        return range && t >= range->first && t < range->second;
    };
    for (;;) {
        const double frameTime = double(nextFrame) / kFps;
        const double audioTime = double(nextAudio) / 44100;
        const double t = std::min(frameTime, audioTime);
        if (t >= feed.seconds)
            break;
        if (within(feed.pause, t) != paused) {
            paused = !paused;
            paused ? pipeline.pause() : pipeline.resume();
        }
        if (within(feed.micMuted, t) != muted) {
            muted = !muted;
            pipeline.setMicMuted(muted);
        }
        if (feed.at)
            feed.at(pipeline, t);
        if (frameTime <= audioTime) {
            waitUntilReady(writer, MediaTrack::Video);
            pipeline.handleScreen({paintedFrame(nextFrame),
                                   kOrigin + nanoseconds(qint64(nextFrame * 1e9 / kFps)),
                                   nanoseconds(qint64(1e9 / kFps))});
            ++nextFrame;
        } else {
            waitUntilReady(writer, MediaTrack::SystemAudio);
            pipeline.handleAudio(MediaTrack::SystemAudio, tone(440, nextAudio));
            waitUntilReady(writer, MediaTrack::Microphone);
            pipeline.handleAudio(MediaTrack::Microphone, tone(1000, nextAudio));
            nextAudio += 1024;
        }
    }
    return writer.finish();
}

TEST(Mp4FileWriter, WritesH264ThenTwoAacTracksThatFfmpegReadsCleanly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.mp4"));
    ASSERT_TRUE(record(path, Feed{}));

    const QJsonArray streams =
        probeMedia(path, QStringLiteral("stream=index,codec_name,profile,width,height,sample_rate,"
                                        "channels"))[u"streams"]
            .toArray();
    ASSERT_EQ(streams.size(), 3);
    EXPECT_EQ(streams[0][u"codec_name"].toString(), QStringLiteral("h264"));
    EXPECT_EQ(streams[0][u"profile"].toString(), QStringLiteral("High"));
    EXPECT_EQ(streams[0][u"width"].toInt(), kSize.width());
    EXPECT_EQ(streams[0][u"height"].toInt(), kSize.height());
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(streams[i][u"codec_name"].toString(), QStringLiteral("aac"));
        EXPECT_EQ(streams[i][u"sample_rate"].toString(), QStringLiteral("44100"));
        EXPECT_EQ(streams[i][u"channels"].toInt(), 2);
    }
    // System audio (440 Hz) first, then the microphone (1 kHz).
    EXPECT_NEAR(roughFrequency(path, 1, dir.path()), 440, 20);
    EXPECT_NEAR(roughFrequency(path, 2, dir.path()), 1000, 40);

    const ToolRun decode =
        runTool(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                 QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.errors, QByteArray());
    EXPECT_EQ(decode.output, QByteArray());

    const auto times = packetTimes(path);
    ASSERT_EQ(times.size(), 3u);
    for (const auto &[stream, packets] : times) {
        SCOPED_TRACE(stream);
        EXPECT_GT(packets.size(), 100u);
        for (size_t i = 1; i < packets.size(); ++i)
            ASSERT_GT(packets[i].second, packets[i - 1].second) << "packet " << i;
    }
    EXPECT_NEAR(mediaDuration(path), 5.0, 0.15);
}

TEST(Mp4FileWriter, AnEncoderFallingBehindDropsFramesButNeverTheSound)
{
    // Two seconds of frames and sound handed over at once, as sources do in real time
    // while the encoder lags (a busy machine): 1080p noise encodes far slower than that.
    QTemporaryDir dir;
    const VideoWriterSettings settings =
        soundSettings(dir.filePath(QStringLiteral("out.mp4")), QSize(1920, 1080), true);
    QImage noise(settings.frameSize, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = QRandomGenerator::global()->generate();
    }
    Mp4FileWriter writer(settings);
    VideoSamplePipeline pipeline(&writer);
    pipeline.setAccepting(true);
    constexpr double kSeconds = 2;
    int nextFrame = 0;
    qint64 nextAudio = 0;
    while (std::min(double(nextFrame) / kFps, double(nextAudio) / 44100) < kSeconds) {
        if (double(nextFrame) / kFps <= double(nextAudio) / 44100) {
            pipeline.handleScreen({noise, kOrigin + nanoseconds(qint64(nextFrame * 1e9 / kFps)),
                                   nanoseconds(qint64(1e9 / kFps))});
            ++nextFrame;
        } else {
            pipeline.handleAudio(MediaTrack::SystemAudio, tone(440, nextAudio));
            pipeline.handleAudio(MediaTrack::Microphone, tone(1000, nextAudio));
            nextAudio += 1024;
        }
    }
    ASSERT_GT(pipeline.framesDroppedByWriter(), 0) << "the encoder kept up: nothing shown";
    ASSERT_TRUE(writer.finish());

    const QJsonArray streams =
        probeMedia(settings.path, QStringLiteral("stream=index,duration"))[u"streams"].toArray();
    ASSERT_EQ(streams.size(), 3);
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(streams[i][u"duration"].toString().toDouble(), kSeconds, 0.1)
            << "sound was dropped while the video waited";
    }
}

TEST(Mp4FileWriter, LeavesPausesAndMutedStretchesOutOfTheTimeline)
{
    struct Row
    {
        const char *name;
        Feed feed;
        double duration;
        // The longest step between two microphone packets, in seconds.
        double micGap;
    };
    const std::vector<Row> rows = {
        {"a two-second pause in a five-second feed", {5, std::pair(1.5, 3.5), {}}, 3.0, 0.05},
        {"the microphone muted for a second", {3, {}, std::pair(1.0, 2.0)}, 3.0, 1.0},
    };
    QTemporaryDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString::fromUtf8(row.name) + QStringLiteral(".mp4"));
        ASSERT_TRUE(record(path, row.feed));
        EXPECT_NEAR(mediaDuration(path), row.duration, 0.15);
        const auto times = packetTimes(path);
        ASSERT_EQ(times.size(), 3u);
        double longest = 0;
        const auto &mic = times.at(2);
        for (size_t i = 1; i < mic.size(); ++i)
            longest = std::max(longest, mic[i].first - mic[i - 1].first);
        EXPECT_NEAR(longest, row.micGap, 0.06);
    }
}

TEST(Mp4FileWriter, ShowsTheWebcamDiscWhereItWasAttachedAndPlainFramesAfterDetach)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("camera.mp4"));
    // The camera reaches the recorder as in the application: the controller's provider
    // over a camera, here the synthetic one.
    SyntheticCameraSource *source = nullptr;
    CameraCaptureController controller(
        [&]() -> std::unique_ptr<CameraSource> {
            SyntheticCameraSource::Options options;
            options.size = QSize(160, 120);
            auto made = std::make_unique<SyntheticCameraSource>(options);
            source = made.get();
            return made;
        },
        [](const QString &) {
            return std::optional<MediaDevice>(
                MediaDevice{QStringLiteral("synthetic"), QStringLiteral("Synthetic camera")});
        });
    controller.start(QString());
    ASSERT_TRUE(source && source->deliverFrame());
    const CameraCaptureController::FrameProvider provider = controller.frameProvider();
    // The right half of the frame's bottom half: the disc is 120 px wide, centred at (240, 180).
    const QRectF target(0.5, 0.5, 0.5, 0.5);
    Feed feed;
    feed.seconds = 2;
    feed.at = [&, attached = false, detached = false](VideoSamplePipeline &pipeline,
                                                      double t) mutable {
        if (!attached) {
            pipeline.attachCamera(provider, target);
            attached = true;
        } else if (t >= 1.0 && !detached) {
            pipeline.detachCamera();
            detached = true;
        }
    };
    ASSERT_TRUE(record(path, feed));

    const auto near = [](QRgb pixel, const QColor &colour) {
        return std::abs(qRed(pixel) - colour.red()) <= 24 &&
               std::abs(qGreen(pixel) - colour.green()) <= 24 &&
               std::abs(qBlue(pixel) - colour.blue()) <= 24;
    };
    const QImage withCamera = frameAt(path, 0.5, dir.path());
    ASSERT_EQ(withCamera.size(), kSize);
    // The disc's left half shows the camera's green, its right half the yellow.
    EXPECT_TRUE(near(withCamera.pixel(215, 180), SyntheticCameraSource::centreLeft));
    EXPECT_TRUE(near(withCamera.pixel(265, 180), SyntheticCameraSource::centreRight));
    // Outside the disc's circle, in its square's corner, the screen stays.
    EXPECT_TRUE(near(withCamera.pixel(183, 123), QColor(40, 60, 90)));

    const QImage plain = frameAt(path, 1.7, dir.path());
    ASSERT_EQ(plain.size(), kSize);
    EXPECT_TRUE(near(plain.pixel(215, 180), QColor(40, 60, 90)));
    EXPECT_TRUE(near(plain.pixel(265, 180), QColor(40, 60, 90)));
}

TEST(Mp4FileWriter, PutsSoundThatDoesNotFollowOnFromItsTrackAtItsOwnTime)
{
    // Runs of buffers, each run starting off where the track has got to, as after a
    // pause, a microphone switch or a mute; the first buffer of each run has a click
    // 600 samples in, whose place in the decoded track must be its time in the feed.
    struct Run
    {
        const char *name;
        qint64 offset; // samples from where the track has got to
    };
    const Run runs[] = {
        {"the first", 0},
        {"continuing", 0},
        {"35 ms later", 1543},
        {"10 ms earlier, overlapping", -441},
        {"80 ms later", 3528},
        {"half a second later, a gap", 22050},
        {"a frame's length minus a little later, after the gap", 1000},
    };
    constexpr int kBuffersPerRun = 12;
    constexpr int kClickAt = 600;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("runs.mp4"));
    const VideoWriterSettings settings = soundSettings(path, kSize, false);
    Mp4FileWriter writer(settings);
    writer.beginSession(kOrigin);
    writer.appendVideo(paintedFrame(0), kOrigin);
    std::vector<qint64> clicks;
    qint64 next = 0;
    for (const Run &run : runs) {
        next += run.offset;
        clicks.push_back(next + kClickAt);
        for (int i = 0; i < kBuffersPerRun; ++i, next += 1024) {
            AudioBuffer buffer;
            buffer.data = QByteArray(1024 * 2 * 4, '\0');
            auto *samples = reinterpret_cast<float *>(buffer.data.data());
            for (int s = kClickAt; i == 0 && s < kClickAt + 400; ++s)
                samples[2 * s] = samples[2 * s + 1] =
                    0.7f * float(std::sin(2 * M_PI * 1000 * (s - kClickAt) / 44100));
            waitUntilReady(writer, MediaTrack::SystemAudio);
            writer.appendAudio(MediaTrack::SystemAudio, buffer,
                               kOrigin + nanoseconds(next * 1'000'000'000LL / 44100));
        }
    }
    ASSERT_TRUE(writer.finish());

    const std::vector<float> samples = decodedSound(path, 1);
    const qsizetype count = qsizetype(samples.size());
    std::vector<qint64> heard;
    qint64 lastLoud = -44100;
    for (qsizetype i = 0; i < count; ++i) {
        if (std::abs(samples[i]) < 0.2f)
            continue;
        if (i - lastLoud > 4410)
            heard.push_back(i);
        lastLoud = i;
    }
    ASSERT_EQ(heard.size(), clicks.size());
    for (size_t k = 1; k < clicks.size(); ++k) {
        SCOPED_TRACE(runs[k].name);
        // Against the first click, whatever the encoder's delay; within a millisecond.
        EXPECT_NEAR(double(heard[k] - heard[0]), double(clicks[k] - clicks[0]), 44.0);
    }
    // The long gap stays a gap: no packets were written for it.
    const auto packets = packetTimes(path).at(1);
    double longest = 0;
    for (size_t i = 1; i < packets.size(); ++i)
        longest = std::max(longest, packets[i].first - packets[i - 1].first);
    EXPECT_GT(longest, 0.4);
}

TEST(Mp4FileWriter, KeepsTheFirstSoundInStepWithTheFramesWhicheverReachesItFirst)
{
    // A flash in the frames and a click in the sound at the same time of the feed, one
    // second in. Sources on a busy machine hand over their samples late, so the writer
    // may get all of a track before the other's first sample; the session starts with
    // the first sound, the first frame sometimes a little after it.
    struct Row
    {
        const char *name;
        int firstFrameMs; // after the first sound
        // How much later than the frames of its time the sound is handed over: its first
        // 46 ms, and the rest.
        int firstSoundLagMs;
        int soundLagMs;
    };
    const Row rows[] = {
        {"frames and sound together", 0, 0, 0},
        {"the first frame 40 ms after the first sound", 40, 0, 0},
        {"the sound handed over after all the frames", 0, 3000, 3000},
        {"the first frame 40 ms late, the sound after all the frames", 40, 3000, 3000},
        // The frames reach the muxer alone for over a second, then the first sound, then
        // half a second of frames: the feed on which libavformat aborted.
        {"the first frame 40 ms late, the first sound 1.2 s late, the rest 1.8 s", 40, 1200, 1800},
    };
    constexpr int kFrames = 2 * kFps;
    constexpr int kFlashFrame = kFps;
    QTemporaryDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString::fromUtf8(row.name) + QStringLiteral(".mp4"));
        const VideoWriterSettings settings = soundSettings(path, kSize, false);
        Mp4FileWriter writer(settings);
        writer.beginSession(kOrigin);

        const nanoseconds firstFrame = milliseconds(row.firstFrameMs);
        const auto frameTime = [&](int k) {
            return firstFrame + nanoseconds(k * 1'000'000'000LL / kFps);
        };
        const qint64 clickAt = frameTime(kFlashFrame).count() * 44100 / 1'000'000'000;
        const qint64 soundSamples = frameTime(kFrames).count() * 44100 / 1'000'000'000;
        int nextFrame = 0;
        qint64 nextSample = 0;
        const auto feedFrame = [&] {
            QImage image(kSize, QImage::Format_RGB32);
            image.fill(nextFrame >= kFlashFrame && nextFrame < kFlashFrame + 6 ? Qt::white
                                                                               : Qt::black);
            waitUntilReady(writer, MediaTrack::Video);
            writer.appendVideo(image, kOrigin + frameTime(nextFrame++));
        };
        const auto feedSound = [&] {
            AudioBuffer buffer;
            buffer.data = QByteArray(1024 * 2 * 4, '\0');
            auto *samples = reinterpret_cast<float *>(buffer.data.data());
            for (int i = 0; i < 1024; ++i) {
                const qint64 s = nextSample + i - clickAt;
                if (s >= 0 && s < 441)
                    samples[2 * i] = samples[2 * i + 1] =
                        0.7f * float(std::sin(2 * M_PI * 1000 * double(s) / 44100));
            }
            waitUntilReady(writer, MediaTrack::SystemAudio);
            writer.appendAudio(MediaTrack::SystemAudio, buffer,
                               kOrigin + nanoseconds(nextSample * 1'000'000'000LL / 44100));
            nextSample += 1024;
        };
        while (nextFrame < kFrames || nextSample < soundSamples) {
            const nanoseconds lag =
                milliseconds(nextSample < 2048 ? row.firstSoundLagMs : row.soundLagMs);
            if (nextSample >= soundSamples ||
                (nextFrame < kFrames &&
                 frameTime(nextFrame) <= nanoseconds(nextSample * 1'000'000'000LL / 44100) + lag))
                feedFrame();
            else
                feedSound();
        }
        ASSERT_TRUE(writer.finish());

        // No packet before the file's start, none at the time of the one before it.
        for (const auto &[stream, packets] : packetTimes(path)) {
            SCOPED_TRACE(stream);
            ASSERT_FALSE(packets.empty());
            EXPECT_GE(packets.front().second, 0.0);
            size_t notRising = 0;
            for (size_t i = 1; i < packets.size(); ++i)
                notRising += packets[i].second <= packets[i - 1].second;
            EXPECT_EQ(notRising, 0u);
        }

        double flash = -1;
        for (const DecodedFrame &frame : decodedFrames(path, QSize(1, 1))) {
            if (qGray(frame.cells.pixel(0, 0)) > 128) {
                flash = frame.seconds;
                break;
            }
        }
        ASSERT_GE(flash, 0) << "no flash in the video";
        const std::vector<float> sound = decodedSound(path, 1);
        const auto loud = std::find_if(sound.begin(), sound.end(),
                                       [](float sample) { return std::abs(sample) >= 0.3f; });
        ASSERT_NE(loud, sound.end()) << "no click in the sound";
        // Well inside a frame and the sound encoder's 23 ms priming.
        EXPECT_NEAR(double(loud - sound.begin()) / 44100, flash, 0.002);
    }
}

TEST(Mp4FileWriter, AStopBeforeAnySampleDeletesOnlyItsOwnFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.mp4"));
    auto screen = std::make_shared<ScreenProbe>();
    VideoRecorder recorder(path, kFps, false, false);
    recorder.start(std::make_unique<FakeScreen>(screen), nullptr, nullptr, kSize);
    ASSERT_TRUE(QFile::exists(path));
    try {
        recorder.stop();
        ADD_FAILURE() << "stop() did not throw";
    } catch (const VideoRecorderError &error) {
        EXPECT_EQ(error.userFacingMessage(), QStringLiteral("Failed to finalize video file."));
    }
    EXPECT_FALSE(QFile::exists(path));
}

TEST(Mp4FileWriter, NeverReplacesAFileAlreadyAtItsPath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("taken.mp4"));
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("left from before");
    stale.close();

    VideoRecorder recorder(path, kFps, false, false);
    EXPECT_THROW(recorder.start(std::make_unique<FakeScreen>(std::make_shared<ScreenProbe>()),
                                nullptr, nullptr, kSize),
                 VideoRecorderError);
    EXPECT_FALSE(recorder.isRecording());
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("left from before"));
}

TEST(Mp4FileWriter, AFinishedRecordingIsAnOrdinaryMp4WithItsIndexFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plain.mp4"));
    Feed feed;
    feed.seconds = 3;
    ASSERT_TRUE(record(path, feed));
    const QStringList boxes = topLevelBoxes(path);
    ASSERT_TRUE(boxes.contains(QStringLiteral("moov"))) << boxes.join(u' ').toStdString();
    ASSERT_TRUE(boxes.contains(QStringLiteral("mdat"))) << boxes.join(u' ').toStdString();
    EXPECT_LT(boxes.indexOf(QStringLiteral("moov")), boxes.indexOf(QStringLiteral("mdat")));
    EXPECT_FALSE(boxes.contains(QStringLiteral("moof"))) << boxes.join(u' ').toStdString();
    EXPECT_NEAR(mediaDuration(path), 3.0, 0.15);
    // Nothing of the fragmented working copy is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("plain.mp4")});
}

// Frames no encoder can shrink, so that a second of them takes the full bit rate.
std::vector<QImage> noiseFrames(QSize size, int count)
{
    std::vector<QImage> frames;
    quint32 seed = 12345;
    for (int i = 0; i < count; ++i) {
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                line[x] = 0xff000000u | (seed >> 8);
            }
        }
        frames.push_back(std::move(image));
    }
    return frames;
}

TEST(Mp4FileWriter, AFullDiskKeepsWhatWasWrittenAndSaysTheDiskIsFull)
{
    SmallDisk disk(6);
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    const QSize size(640, 360);
    const std::vector<QImage> frames = noiseFrames(size, 30);
    const QString path = disk.filePath(QStringLiteral("recording.mp4"));

    VideoWriterSettings settings;
    settings.path = path;
    settings.frameSize = size;
    settings.frameRate = kFps;
    std::atomic<int> framesAtFailure{-1};
    std::atomic<int> fed{0};
    std::optional<VideoRecorderError> reported;
    settings.onError = [&](const VideoRecorderError &error) {
        reported = error;
        framesAtFailure = fed.load();
    };
    Mp4FileWriter writer(settings);
    VideoSamplePipeline pipeline(&writer);
    pipeline.setAccepting(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (framesAtFailure < 0 && std::chrono::steady_clock::now() < deadline) {
        if (!writer.isReadyForMore(MediaTrack::Video)) {
            std::this_thread::sleep_for(milliseconds(1));
            continue;
        }
        const int i = fed;
        pipeline.handleScreen({frames[size_t(i) % frames.size()],
                               kOrigin + nanoseconds(qint64(i * 1e9 / kFps)),
                               nanoseconds(qint64(1e9 / kFps))});
        ++fed;
    }
    ASSERT_GE(framesAtFailure, 0) << "the disk never filled";
    // The recorder goes on delivering until it is stopped; nothing more is written.
    for (int i = 0; i < 30; ++i, ++fed)
        pipeline.handleScreen({frames[0], kOrigin + nanoseconds(qint64(fed * 1e9 / kFps)), {}});

    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->kind(), VideoRecorderError::Kind::DiskFull);
    EXPECT_EQ(reported->userFacingMessage(),
              QStringLiteral(
                  "The disk is full. The recording was stopped and what was recorded is kept."));
    ASSERT_TRUE(writer.failure());
    EXPECT_EQ(writer.failure()->kind(), VideoRecorderError::Kind::DiskFull);

    const double written = framesAtFailure / double(kFps);
    const double duration = mediaDuration(path);
    RecordProperty("written_ms", int(written * 1000));
    RecordProperty("kept_ms", int(duration * 1000));
    EXPECT_GT(written, 2.0);
    EXPECT_NEAR(duration, written, 2.0);
    // Every packet kept decodes.
    const ToolRun decode =
        runTool(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                 QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_TRUE(decode.errors.trimmed().isEmpty()) << decode.errors.toStdString();
}

TEST(Mp4FileWriter, RefusesAFileItCannotCreate)
{
    VideoWriterSettings settings;
    settings.path = QStringLiteral("/nonexistent-folder/out.mp4");
    settings.frameSize = kSize;
    EXPECT_THROW(Mp4FileWriter{settings}, VideoRecorderError);
}

} // namespace
