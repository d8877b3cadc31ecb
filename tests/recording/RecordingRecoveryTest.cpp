// Recordings left behind by a run that ended mid-recording: the MP4 the writer had on
// disk at that moment, cut off at arbitrary bytes, and GIFs cut off mid-frame or without
// their trailer, made playable again; what cannot be read is said so.

#include "recording/RecordingRecovery.h"

#include "Mp4Boxes.h"
#include "recording/Mp4FileWriter.h"
#include "recording/VideoSamplePipeline.h"
#include "support/RecordedMedia.h"
#include "support/ToolRun.h"

#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPainter>
#include <QTemporaryDir>

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

namespace {

constexpr int kRecoveryFps = 30;
const QSize kRecoverySize(320, 240);
constexpr nanoseconds kRecoveryOrigin = std::chrono::hours(3);

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(data), data.size());
}

// ffmpeg's complaints while decoding every packet; empty for a clean file.
QByteArray decodeErrors(const QString &path)
{
    const ToolRun run =
        runTool(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                 QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    return run.exitCode == 0 ? run.errors.trimmed() : "ffmpeg failed: " + run.errors;
}

// The bytes the writer has on disk after `seconds` of a recording with system audio, as a
// crash at that moment leaves them; the writer is then stopped as usual.
QByteArray fileOnDiskDuringRecording(const QString &path, double seconds)
{
    VideoWriterSettings settings;
    settings.path = path;
    settings.frameSize = kRecoverySize;
    settings.frameRate = kRecoveryFps;
    settings.systemAudio = true;
    Mp4FileWriter writer(settings);
    VideoSamplePipeline pipeline(&writer);
    pipeline.setAccepting(true);
    const auto waitFor = [&writer](MediaTrack track) {
        while (!writer.isReadyForMore(track))
            std::this_thread::sleep_for(milliseconds(1));
    };
    qint64 nextAudio = 0;
    for (int frame = 0; frame < int(seconds * kRecoveryFps); ++frame) {
        QImage image(kRecoverySize, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((frame * 7) % 360, 200, 200));
        QPainter(&image).fillRect((frame * 5) % kRecoverySize.width(), 60, 50, 50, Qt::white);
        waitFor(MediaTrack::Video);
        pipeline.handleScreen(
            {image, kRecoveryOrigin + nanoseconds(qint64(frame * 1e9 / kRecoveryFps)), {}});
        while (nextAudio * kRecoveryFps < qint64(frame + 1) * 44100) {
            AudioBuffer buffer;
            buffer.data.resize(1024 * 2 * 4);
            auto *samples = reinterpret_cast<float *>(buffer.data.data());
            for (int i = 0; i < 2048; ++i)
                samples[i] =
                    0.3f * float(std::sin(2 * M_PI * 440 * double(nextAudio + i / 2) / 44100));
            buffer.time = kRecoveryOrigin + nanoseconds(nextAudio * 1'000'000'000LL / 44100);
            waitFor(MediaTrack::SystemAudio);
            pipeline.handleAudio(MediaTrack::SystemAudio, buffer);
            nextAudio += 1024;
        }
    }
    // What the writer has handed to the file by now, as the kernel holds it: the first
    // seconds' fragments, once the encoder has caught up with them.
    QByteArray onDisk;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        onDisk = readAll(path);
        if (onDisk.count("moof") >= int(seconds) - 1)
            break;
        std::this_thread::sleep_for(milliseconds(20));
    }
    writer.finish();
    return onDisk;
}

TEST(RecordingRecovery, MakesAnOrdinaryMp4OfAFragmentedRecordingCutOffAnywhere)
{
    QTemporaryDir dir;
    const QByteArray onDisk =
        fileOnDiskDuringRecording(dir.filePath(QStringLiteral("live.mp4")), 4.0);
    ASSERT_GT(onDisk.size(), 1000);

    struct Case
    {
        const char *name;
        qint64 length;
    };
    const Case cases[] = {
        {"as the crash left it", onDisk.size()},
        {"cut at 83 %", onDisk.size() * 83 / 100},
        {"cut at 41 %", onDisk.size() * 41 / 100},
        {"last byte missing", onDisk.size() - 1},
    };
    double whole = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = dir.filePath(QStringLiteral("recording-%1.mp4").arg(c.length));
        writeAll(source, onDisk.left(c.length));
        const QString destination = dir.filePath(QStringLiteral("recovered-%1.mp4").arg(c.length));
        const RecordingRecovery::Recovered result = RecordingRecovery::recover(source, destination);
        ASSERT_EQ(result.path, destination) << result.problem.toStdString();
        EXPECT_TRUE(result.problem.isEmpty());
        const QStringList boxes = topLevelBoxes(destination);
        EXPECT_LT(boxes.indexOf(QStringLiteral("moov")), boxes.indexOf(QStringLiteral("mdat")))
            << boxes.join(u' ').toStdString();
        EXPECT_FALSE(boxes.contains(QStringLiteral("moof")));
        EXPECT_EQ(decodeErrors(destination), QByteArray());
        const double duration = mediaDuration(destination);
        EXPECT_GT(duration, 0.0);
        if (c.length == onDisk.size()) {
            whole = duration;
            // At most the fragment being written and the encoder's look-ahead are missing.
            EXPECT_GT(duration, 4.0 - 2.0);
        } else {
            EXPECT_LE(duration, whole + 0.05);
        }
        // Both tracks survive, in their order.
        const QJsonObject streams = probeMedia(destination, QStringLiteral("stream=codec_type"));
        EXPECT_EQ(streams.value(QStringLiteral("streams")).toArray().size(), 2);
        // The source is left as it was.
        EXPECT_EQ(QFileInfo(source).size(), c.length);
    }
}

// A GIF of `frames` frames made by ffmpeg.
QByteArray referenceGif(const QString &dir, int frames)
{
    const QString path = QDir(dir).filePath(QStringLiteral("reference.gif"));
    const ToolRun run =
        runTool(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                 QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc=size=160x120:rate=10"), QStringLiteral("-frames:v"),
                 QString::number(frames), QStringLiteral("-loop"), QStringLiteral("0"), path});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return readAll(path);
}

TEST(RecordingRecovery, GivesAGifCutOffMidFrameItsTrailerAfterTheLastWholeFrame)
{
    QTemporaryDir dir;
    const QByteArray gif = referenceGif(dir.path(), 20);
    ASSERT_EQ(RecordingRecovery::scanGif(gif).frames, 20);
    ASSERT_TRUE(RecordingRecovery::scanGif(gif).hasTrailer);

    struct Case
    {
        const char *name;
        qint64 length;
        int minFrames;
        int maxFrames;
    };
    const Case cases[] = {
        {"trailer missing", gif.size() - 1, 20, 20},
        {"cut mid-frame at 57 %", gif.size() * 57 / 100, 5, 15},
        {"cut inside the first frame", 900, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = dir.filePath(QStringLiteral("recording-%1.gif").arg(c.length));
        writeAll(source, gif.left(c.length));
        const QString destination = dir.filePath(QStringLiteral("recovered-%1.gif").arg(c.length));
        const RecordingRecovery::Recovered result = RecordingRecovery::recover(source, destination);
        if (c.maxFrames == 0) {
            EXPECT_TRUE(result.path.isEmpty());
            EXPECT_FALSE(result.problem.isEmpty());
            EXPECT_FALSE(QFile::exists(destination));
            continue;
        }
        ASSERT_EQ(result.path, destination) << result.problem.toStdString();
        const PillowGif read = readGifWithPillow(destination);
        ASSERT_TRUE(read.readable);
        EXPECT_GE(int(read.durationsMs.size()), c.minFrames);
        EXPECT_LE(int(read.durationsMs.size()), c.maxFrames);
        EXPECT_EQ(int(read.durationsMs.size()),
                  RecordingRecovery::scanGif(readAll(destination)).frames);
        EXPECT_EQ(read.loop, 0);
    }
}

TEST(RecordingRecovery, SaysWhatCannotBeReadAndRecoversEachRecordingOfAFolder)
{
    QTemporaryDir temp;
    QDir root(temp.path());
    ASSERT_TRUE(root.mkdir(QStringLiteral("orvelo-recording-AbC123")));
    ASSERT_TRUE(root.mkdir(QStringLiteral("unrelated")));
    ASSERT_EQ(
        ::symlink(
            "/tmp",
            QFile::encodeName(root.filePath(QStringLiteral("orvelo-recording-link"))).constData()),
        0);
    const QStringList folders = RecordingRecovery::leftOverFolders(temp.path());
    ASSERT_EQ(folders, QStringList{root.filePath(QStringLiteral("orvelo-recording-AbC123"))});

    const QDir folder(folders.first());
    writeAll(folder.filePath(QStringLiteral("recording-2026-01-01T10-00-00Z.mp4")),
             "not a video at all");
    const QByteArray gif = referenceGif(temp.path(), 4);
    writeAll(folder.filePath(QStringLiteral("recording-2026-01-01T11-00-00Z.gif")),
             gif.left(gif.size() - 1));
    // A remux interrupted by the crash is no recording of its own.
    writeAll(folder.filePath(QStringLiteral(".recording-2026-01-01T11-00-00Z.mp4.remux")),
             "partial");
    QTemporaryDir out;
    const auto results = RecordingRecovery::recoverFolder(folder.path(), out.path());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].source.endsWith(QStringLiteral("10-00-00Z.mp4")));
    EXPECT_TRUE(results[0].path.isEmpty());
    EXPECT_FALSE(results[0].problem.isEmpty());
    EXPECT_EQ(results[1].path,
              QDir(out.path()).filePath(QStringLiteral("recording-2026-01-01T11-00-00Z.gif")));
    EXPECT_TRUE(readGifWithPillow(results[1].path).readable);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // A destination already there is never replaced.
    const auto again = RecordingRecovery::recoverFolder(folder.path(), out.path());
    EXPECT_TRUE(again[1].path.isEmpty());
    EXPECT_EQ(readAll(results[1].path).size(), gif.size());
}

} // namespace
