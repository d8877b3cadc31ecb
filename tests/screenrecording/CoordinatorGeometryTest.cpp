// Where the webcam lands in the recorded frame and what stream a recording asks for.

#include "screenrecording/RecordingCoordinator.h"
#include "settings/SettingsKeys.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/SettingsHome.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTest>

TEST(CoordinatorGeometryTest, NormalizedTargetIsTheBubbleAsFractionsOfTheContent)
{
    struct Row
    {
        const char *name;
        QRectF bubble;
        QRectF content;
        QRectF expected;
    };
    const Row rows[] = {
        {"inside", QRectF(820, 520, 160, 160), QRectF(100, 200, 1000, 500),
         QRectF(0.72, 0.64, 0.16, 0.32)},
        {"top edge on the content's top edge", QRectF(700, 0, 160, 160), QRectF(0, 0, 1000, 500),
         QRectF(0.7, 0, 0.16, 0.32)},
        {"20 left of the content and larger than it", QRectF(80, 50, 300, 300),
         QRectF(100, 100, 200, 150), QRectF(0, 0, 1, 1)},
        {"past the right and bottom edges", QRectF(1200, 800, 160, 160), QRectF(0, 0, 1000, 500),
         QRectF(1, 1, 0.16, 0.32)},
        {"content of zero height", QRectF(10, 10, 160, 160), QRectF(0, 0, 1000, 0),
         QRectF(0, 0, 0, 0)},
        {"content of zero width", QRectF(10, 10, 160, 160), QRectF(0, 0, 0, 500),
         QRectF(0, 0, 0, 0)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QRectF got = RecordingCoordinator::normalizedTarget(row.bubble, row.content);
        EXPECT_NEAR(got.x(), row.expected.x(), 1e-9);
        EXPECT_NEAR(got.y(), row.expected.y(), 1e-9);
        EXPECT_NEAR(got.width(), row.expected.width(), 1e-9);
        EXPECT_NEAR(got.height(), row.expected.height(), 1e-9);
    }
}

TEST(CoordinatorGeometryTest, StreamSizeFollowsScaleCapAndMinimum)
{
    struct Row
    {
        const char *name;
        QSize logical;
        qreal scale;
        const char *cap;
        QSize expected;
    };
    const Row rows[] = {
        {"1920 x 1080 at 2, cap 720", {1920, 1080}, 2, "720", {1280, 720}},
        {"1920 x 1080 at 2, cap 480", {1920, 1080}, 2, "480", {853, 480}},
        {"1920 x 1080 at 2, cap 1080", {1920, 1080}, 2, "1080", {1920, 1080}},
        {"1920 x 1080 at 2, original", {1920, 1080}, 2, "original", {3840, 2160}},
        {"1920 x 1080 at 1, original", {1920, 1080}, 1, "original", {1920, 1080}},
        {"3024 x 1964 pixels, cap 1080", {3024, 1964}, 1, "1080", {1662, 1080}},
        {"1000 x 600 pixels, cap 720: never enlarged", {1000, 600}, 1, "720", {1000, 600}},
        {"an unknown cap leaves the size", {1920, 1080}, 2, "720p", {3840, 2160}},
        {"1 x 1 at 1", {1, 1}, 1, "original", {2, 2}},
        {"1 x 1 at 2", {1, 1}, 2, "original", {2, 2}},
        {"1 x 1 at 2, cap 480", {1, 1}, 2, "480", {2, 2}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const RecordingStreamConfig config =
            RecordingCoordinator::buildStreamConfig(row.logical, row.scale, s(row.cap), 30, false);
        EXPECT_EQ(config.frameSize, row.expected);
    }
}

struct CoordinatorStreamTest : ::testing::Test, SettingsHome
{
    FakeClock clock;
    qreal scale = 2;

    RecordingStreamConfig streamFor(const QRect &rect)
    {
        RecordingCoordinator::Dependencies d(settings, clock, center);
        d.screenScale = [this] { return scale; };
        RecordingCoordinator coordinator(std::move(d));
        return coordinator.buildStreamConfig(rect);
    }

    // Writes the value as another program would, straight into the defaults file.
    void writeDefault(const QString &key, const QString &pythonValue)
    {
        const QString script =
            s("import plistlib, os, sys\n"
              "path, key = sys.argv[1], sys.argv[2]\n"
              "os.makedirs(os.path.dirname(path), exist_ok=True)\n"
              "d = plistlib.load(open(path, 'rb')) if os.path.exists(path) else {}\n"
              "d[key] = ") +
            pythonValue +
            s("\n"
              "plistlib.dump(d, open(path, 'wb'), fmt=plistlib.FMT_BINARY)\n");
        const ToolRun python = runTool(s("python3"), {s("-c"), script, defaults.filePath(), key});
        ASSERT_EQ(python.exitCode, 0) << python.errors.constData();
    }
};

TEST_F(CoordinatorStreamTest, SettingsDecideScaleCapFramesAndSound)
{
    const RecordingStreamConfig plain = streamFor(QRect(0, 0, 1920, 1080));
    EXPECT_EQ(plain.frameSize, QSize(3840, 2160)) << "the screen's scale, uncapped";
    EXPECT_EQ(plain.stream.framesPerSecond, 30);
    EXPECT_EQ(plain.stream.queueDepth, 6);
    EXPECT_FALSE(plain.capturesAudio);

    settings.setRecordingRetina1x(true);
    EXPECT_EQ(streamFor(QRect(0, 0, 1920, 1080)).frameSize, QSize(1920, 1080));
    settings.setRecordingRetina1x(false);
    settings.setRecordingMaxResolution(s("720"));
    EXPECT_EQ(streamFor(QRect(50, 60, 1920, 1080)).frameSize, QSize(1280, 720));

    settings.setRecordingSystemAudioEnabled(true);
    const RecordingStreamConfig sound = streamFor(QRect(0, 0, 640, 480));
    EXPECT_TRUE(sound.capturesAudio);
    EXPECT_EQ(sound.sampleRate, 44100);
    EXPECT_EQ(sound.channelCount, 2);
}

// A frame rate no stream can run at reads as 30, whatever wrote it.
TEST_F(CoordinatorStreamTest, FrameRateOutsideThirtyTwoBitsOrNotPositiveReadsAsThirty)
{
    struct Row
    {
        const char *name;
        const char *value;
        int expected;
    };
    const Row rows[] = {
        {"60", "60", 60},
        {"zero", "0", 30},
        {"negative", "-24", 30},
        {"2^31", "2**31", 30},
        {"2^32 + 24", "2**32 + 24", 30},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        writeDefault(SettingsKeys::recordingFps, s(row.value));
        QTRY_COMPARE(settings.recordingFPS(), row.expected);
        EXPECT_EQ(streamFor(QRect(0, 0, 100, 100)).stream.framesPerSecond, row.expected);
    }
}
