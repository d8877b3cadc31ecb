// The trim exporter against recordings made by ffmpeg and read back by ffprobe and
// ffmpeg: the usable length, the strip's pictures, the copied range (streams, length,
// first frame, sound tracks in order) and what a failed export leaves behind.

#include "recording/TrimExport.h"

#include "recording/TrimExportError.h"
#include "support/ReadOnlyFolder.h"
#include "support/RecordedMedia.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "support/TrimMedia.h"
#include "support/Utf8.h"
#include "support/WrittenRecording.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <stop_token>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPainter>
#include <QTemporaryDir>

namespace {

constexpr double kFrame = 1.0 / 30;

struct Recordings
{
    QString sixSeconds; // testsrc 640×360 at 30 fps, keyframes every 2 s, two tones
    QString text;       // not media, named .mp4
    QString soundOnly;  // one tone, no picture
    QString dropped;    // 30 fps with frames lost: none from 1.967 s to 5.033 s
};

const Recordings &recordings()
{
    static QTemporaryDir dir;
    static const Recordings made = [] {
        Recordings r;
        r.sixSeconds = makeTrimRecording(dir.filePath(s("six.mp4")), 6);
        r.dropped = makeRecordingWithDroppedFrames(dir.filePath(s("dropped.mp4")));
        r.text = dir.filePath(s("notes.mp4"));
        put(r.text, "not a video");
        r.soundOnly = dir.filePath(s("tone.m4a"));
        runTool(s("ffmpeg"), {s("-v"), s("error"), s("-y"), s("-f"), s("lavfi"), s("-i"),
                              s("sine=duration=1"), s("-c:a"), s("aac"), r.soundOnly});
        return r;
    }();
    return made;
}

std::optional<TrimExportError::Kind> exportFailure(const QString &source,
                                                   const QString &destination, double start,
                                                   double end, std::stop_token stop = {})
{
    try {
        TrimExport::exportRange(source, destination, start, end, stop);
    } catch (const TrimExportError &error) {
        return error.kind();
    }
    return std::nullopt;
}

// Mean difference per channel (0–255) of two pictures brought to one size.
double exportMeanDifference(const QImage &a, const QImage &b)
{
    const QImage first = a.convertToFormat(QImage::Format_RGB32);
    const QImage second = b.scaled(first.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y);
            const QRgb q = second.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * first.width() * first.height());
}

// Three seconds from the recorder's own writer (microsecond clock, system sound and
// microphone), with the microphone muted from 1 s to 2 s: its track has no sound there.
bool recordWithMutedStretch(const QString &path)
{
    VideoWriterSettings settings;
    settings.path = path;
    settings.frameSize = QSize(320, 240);
    settings.frameRate = 30;
    settings.systemAudio = true;
    settings.microphone = true;
    return writeRecording(
        settings, 90,
        [](int frame) {
            QImage picture(320, 240, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(frame * 12 % 360, 200, 220));
            return picture;
        },
        [](MediaTrack track, qint64 sample) -> std::optional<AudioBuffer> {
            if (track == MediaTrack::SystemAudio)
                return toneBlock(440, sample);
            const double seconds = double(sample) / 44100;
            if (seconds >= 1.0 && seconds < 2.0)
                return std::nullopt;
            return toneBlock(1000, sample);
        });
}

// sox's RMS amplitude of [from, from + length) seconds of a WAV file.
double loudness(const QString &wav, double from, double length)
{
    const ToolRun stat = runTool(s("sox"), {wav, s("-n"), s("trim"), QString::number(from),
                                            QString::number(length), s("stat")});
    for (const QByteArray &line : stat.errors.split('\n')) {
        if (line.startsWith("RMS     amplitude:"))
            return line.mid(18).trimmed().toDouble();
    }
    ADD_FAILURE() << "no RMS from sox: " << stat.errors.toStdString();
    return -1;
}

} // namespace

TEST(TrimExportDurationTest, ShortUnreadableOrEndlessLengthsCountAsATenthOfASecond)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct
    {
        const char *name;
        double seconds;
        double usable;
    } rows[] = {
        {"a minute", 60, 60},       {"just over a tenth", 0.15, 0.15},
        {"a tenth", 0.1, 0.1},      {"shorter", 0.04, 0.1},
        {"nothing", 0, 0.1},        {"negative", -2, 0.1},
        {"not a number", nan, 0.1}, {"endless", infinity, 0.1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(TrimExport::usableDuration(row.seconds), row.usable);
    }
}

TEST(TrimExportDurationTest, ReadsTheFilesLengthAndATenthForWhatItCannotRead)
{
    EXPECT_NEAR(TrimExport::usableDuration(recordings().sixSeconds), 6.0, 0.05);
    EXPECT_DOUBLE_EQ(TrimExport::usableDuration(recordings().text), 0.1);
    EXPECT_DOUBLE_EQ(TrimExport::usableDuration(s("/nonexistent/recording.mp4")), 0.1);
}

TEST(TrimExportThumbnailTest, FourteenTimesFromTheStartToTheEndInclusive)
{
    const struct
    {
        const char *name;
        double duration;
        double last;
    } rows[] = {
        {"13 s", 13, 13},
        {"a minute", 60, 60},
        {"empty", 0, 0.1},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0.1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QList<double> times = TrimExport::thumbnailTimes(row.duration);
        ASSERT_EQ(times.size(), 14);
        for (int i = 0; i < 14; ++i)
            EXPECT_NEAR(times[i], i * row.last / 13, 1e-12) << i;
    }
}

TEST(TrimExportThumbnailTest, PicturesFitTheBoundKeepTheirShapeAndShowTheirTimes)
{
    QTemporaryDir dir;
    const QString source = recordings().sixSeconds;
    const QList<QImage> pictures = TrimExport::thumbnails(source, 6.0);
    ASSERT_EQ(pictures.size(), 14);
    for (const QImage &picture : pictures)
        EXPECT_EQ(picture.size(), QSize(240, 135));

    // 0 s is frame 0, 6 × 7 / 13 ≈ 3.23 s is nearest frame 97, 6 s is the last, 179.
    const struct
    {
        int picture;
        int frame;
    } rows[] = {{0, 0}, {7, 97}, {13, 179}};
    const QImage first = decodedFrame(source, 0, dir.filePath(s("f0.png")));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.picture);
        const QImage own =
            decodedFrame(source, row.frame, dir.filePath(s("f%1.png").arg(row.frame)));
        const QImage neighbour = decodedFrame(source, row.frame + (row.frame > 0 ? -3 : 3),
                                              dir.filePath(s("n%1.png").arg(row.frame)));
        const double toOwn = exportMeanDifference(pictures[row.picture], own);
        EXPECT_LT(toOwn, 3.0);
        EXPECT_LT(toOwn, exportMeanDifference(pictures[row.picture], neighbour));
        if (row.frame != 0) {
            EXPECT_LT(toOwn, exportMeanDifference(pictures[row.picture], first));
        }
    }
}

TEST(TrimExportThumbnailTest, AFileWithoutPicturesGivesNone)
{
    EXPECT_TRUE(TrimExport::thumbnails(recordings().text, 1).isEmpty());
    EXPECT_TRUE(TrimExport::thumbnails(recordings().soundOnly, 1).isEmpty());
    EXPECT_TRUE(TrimExport::thumbnails(s("/nonexistent/recording.mp4"), 1).isEmpty());
}

TEST(TrimExportTest, WritesTheRangeFromTheFrameShownAtItsStart)
{
    // 2.5 s is frame 75 and lies after the keyframe at 2 s; at 2.51 s frame 75 still
    // shows; the whole recording starts at frame 0.
    const struct
    {
        const char *name;
        double start;
        double end;
        int firstFrame;
    } rows[] = {
        {"between keyframes", 2.5, 4.5, 75},
        {"between frames", 2.51, 4.0, 75},
        {"whole", 0, 6, 0},
    };
    const QString source = recordings().sixSeconds;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString out = dir.filePath(s("trimmed.mp4"));
        TrimExport::exportRange(source, out, row.start, row.end);

        EXPECT_EQ(streamLayout(out),
                  QStringList({s("video:h264"), s("audio:aac"), s("audio:aac")}));
        EXPECT_NEAR(mediaDuration(out), row.end - row.start, kFrame);
        const VideoFacts video = videoFacts(out);
        EXPECT_EQ(video.profile, s("High"));
        EXPECT_NEAR(video.frames, (row.end - row.start) * 30, 1.0);
        const QJsonArray sound =
            probeMedia(out, s("stream=sample_rate,channels"))[u"streams"].toArray();
        ASSERT_EQ(sound.size(), 3);
        for (int track : {1, 2}) {
            EXPECT_EQ(sound[track][u"sample_rate"].toString(), s("44100"));
            EXPECT_EQ(sound[track][u"channels"].toInt(), 2);
        }

        const QString shown = dir.filePath(s("shown.png"));
        const QString written = dir.filePath(s("written.png"));
        decodedFrame(source, row.firstFrame, shown);
        decodedFrame(out, 0, written);
        EXPECT_GE(psnrOf(shown, written), 40.0);
    }
}

// The editor refuses a file whose length is further from the range than this tolerance:
// for a recording that lost frames it is wider than a recorded frame, and still holds.
TEST(TrimExportTest, TheWrittenLengthStaysWithinTheFrameSpacingAtTheCut)
{
    constexpr double droppedMean = 179.0 / 2400;
    const struct
    {
        const char *name;
        QString source;
        double start;
        double end;
        double tolerance;
    } rows[] = {
        {"even frames", recordings().sixSeconds, 2.0, 4.5, kFrame},
        // The last frame lasts the mean interval, past the end.
        {"frames lost elsewhere", recordings().dropped, 0.4, 1.5, droppedMean},
        // The last frame is the one before the gap, far before the end.
        {"an end in the gap", recordings().dropped, 1.0, 3.0, 5.0 + kFrame - (2.0 - kFrame)},
    };
    QTemporaryDir dir;
    int copy = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const double tolerance = TrimExport::lengthTolerance(row.source, row.start, row.end);
        EXPECT_NEAR(tolerance, row.tolerance, 0.002);
        const QString out = dir.filePath(s("out-%1.mp4").arg(++copy));
        ASSERT_EQ(exportFailure(row.source, out, row.start, row.end), std::nullopt);
        EXPECT_NEAR(mediaDuration(out), row.end - row.start, tolerance + 0.001);
    }
    EXPECT_NEAR(TrimExport::lengthTolerance(recordings().text, 0, 1), kFrame, 1e-9);
}

TEST(TrimExportTest, KeepsEverySoundTrackInItsOrder)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(s("trimmed.mp4"));
    TrimExport::exportRange(recordings().sixSeconds, out, 1.0, 3.0);
    EXPECT_NEAR(roughFrequency(out, 1, dir.path()), 440, 20);
    EXPECT_NEAR(roughFrequency(out, 2, dir.path()), 1000, 40);
}

TEST(TrimExportTest, FailuresLeaveNoFileAndTouchNothingElse)
{
    QTemporaryDir dir;
    const QString source = recordings().sixSeconds;
    using Kind = TrimExportError::Kind;

    // A file already at the destination stays as it was.
    const QString taken = dir.filePath(s("taken.mp4"));
    put(taken, "keep me");
    EXPECT_EQ(exportFailure(source, taken, 1, 2), Kind::WriteFailed);
    EXPECT_EQ(readFile(taken), QByteArray("keep me"));

    const QString out = dir.filePath(s("out.mp4"));
    EXPECT_EQ(exportFailure(recordings().text, out, 0, 1), Kind::SetupFailed);
    EXPECT_EQ(exportFailure(s("/nonexistent/recording.mp4"), out, 0, 1), Kind::SetupFailed);
    EXPECT_EQ(exportFailure(recordings().soundOnly, out, 0, 1), Kind::SetupFailed);
    EXPECT_EQ(exportFailure(source, out, 3, 3), Kind::SetupFailed);
    EXPECT_FALSE(QFile::exists(out));

    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(exportFailure(source, out, 0, 2, stop.get_token()), Kind::Cancelled);
    EXPECT_FALSE(QFile::exists(out));

    const QString closed = dir.filePath(s("closed"));
    ASSERT_TRUE(QDir().mkpath(closed));
    {
        ReadOnlyFolder readOnly(closed);
        ASSERT_TRUE(readOnly.applied());
        EXPECT_EQ(exportFailure(source, closed + s("/out.mp4"), 0, 2), Kind::WriteFailed);
    }
    EXPECT_TRUE(QDir(closed).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    EXPECT_EQ(otherEntries(dir.path(), {s("taken.mp4"), s("closed")}), QStringList());
    EXPECT_EQ(TrimExportError::setupFailed().userFacingMessage(),
              s("Could not set up export session."));
}

TEST(TrimExportTest, ARecordingCutShortFailsWhileReadingAndLeavesNoFile)
{
    QTemporaryDir dir;
    // Its index comes first, so it opens and promises frames the file no longer has.
    const QString cut = makeTrimRecording(dir.filePath(s("cut.mp4")), 6, true);
    truncateToHalf(cut);
    const QString out = dir.filePath(s("out.mp4"));
    EXPECT_EQ(exportFailure(cut, out, 0.5, 5.5), TrimExportError::Kind::ReadFailed);
    EXPECT_FALSE(QFile::exists(out));
}

TEST(TrimExportTest, ARecordersFileKeepsItsSoundWithThePictureAcrossAMutedStretch)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(s("recorded.mp4"));
    ASSERT_TRUE(recordWithMutedStretch(source));
    const QString out = dir.filePath(s("trimmed.mp4"));
    TrimExport::exportRange(source, out, 0.5, 2.5);

    EXPECT_EQ(streamLayout(out), QStringList({s("video:h264"), s("audio:aac"), s("audio:aac")}));
    EXPECT_NEAR(mediaDuration(out), 2.0, kFrame);
    // The microphone was muted from 1 s to 2 s of the recording: 0.5 s to 1.5 s here.
    const QString microphone = extractAudioStream(out, 2, dir.path());
    EXPECT_GT(loudness(microphone, 0.1, 0.3), 0.1);
    EXPECT_LT(loudness(microphone, 0.6, 0.8), 0.01);
    EXPECT_GT(loudness(microphone, 1.6, 0.3), 0.1);
    const QString system = extractAudioStream(out, 1, dir.path());
    EXPECT_GT(loudness(system, 0.6, 0.8), 0.1);
}

TEST(TrimExportTest, KeepsTheTurnTheRecordingAsksPlayersFor)
{
    QTemporaryDir dir;
    const QString upright = dir.filePath(s("upright.mp4"));
    const QString turned = dir.filePath(s("turned.mp4"));
    runTool(s("ffmpeg"), {s("-v"), s("error"), s("-y"), s("-f"), s("lavfi"), s("-i"),
                          s("testsrc=size=320x240:rate=30:duration=2"), s("-c:v"), s("libx264"),
                          s("-pix_fmt"), s("yuv420p"), upright});
    runTool(s("ffmpeg"), {s("-v"), s("error"), s("-y"), s("-i"), upright, s("-c"), s("copy"),
                          s("-metadata:s:v:0"), s("rotate=90"), turned});
    const auto rotation = [](const QString &path) {
        return probeMedia(
                   path,
                   s("stream_side_data=rotation"))[u"streams"][0][u"side_data_list"][0][u"rotation"]
            .toInt();
    };
    ASSERT_NE(rotation(turned), 0);
    const QString out = dir.filePath(s("trimmed.mp4"));
    TrimExport::exportRange(turned, out, 0.5, 1.5);
    EXPECT_EQ(rotation(out), rotation(turned));
    EXPECT_EQ(streamLayout(out), QStringList{s("video:h264")});
}
