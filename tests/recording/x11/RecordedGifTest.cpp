// GIFs recorded from the test session's display through the X11 frame stream, read back
// by Pillow, gifsicle and ffprobe: loop, timing, palettes, the picture, and a length that
// matches the time recorded.

#include "foundation/Clock.h"
#include "recording/GIFRecorder.h"
#include "support/RecordedMedia.h"
#include "support/ToolRun.h"
#include "support/TwoApplicationsDesktop.h"

#include <gtest/gtest.h>
#include <numeric>
#include <thread>

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// Smooth in both directions, with far more than 256 colours.
QImage gradient(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(x * 255 / size.width(), y * 255 / size.height(),
                           255 - (x + y) * 255 / (size.width() + size.height()));
    }
    return image;
}

class RecordedGifTest : public ::testing::Test, protected TwoApplicationsDesktop
{
protected:
    void SetUp() override
    {
        if (!setUpDesktop())
            GTEST_SKIP() << "needs the test session's X display";
    }

    void TearDown() override { tearDownDesktop(); }

    // A recorder of `target` at ten frames a second over a 30 fps stream, as recordings
    // of GIFs are made.
    std::unique_ptr<GIFRecorder> startRecording(const FrameStreamTarget &target)
    {
        auto recorder = std::make_unique<GIFRecorder>(
            folder.filePath(QStringLiteral("recording.gif")), 100ms, clock);
        recorder->setErrorHandler(
            [](const QString &message) { ADD_FAILURE() << message.toStdString(); });
        FrameStreamConfiguration configuration;
        configuration.framesPerSecond = 30;
        recorder->start(screen->frameStream(target, configuration));
        return recorder;
    }

    QTemporaryDir folder;
    SystemClock clock;
};

} // namespace

TEST_F(RecordedGifTest, WindowRecordingLoopsWithPerFramePalettesAndKeepsThePicture)
{
    const QImage picture = gradient(QSize(320, 240));
    const auto window = openWindow(picture, QPoint(200, 150), appA,
                                   QStringLiteral("OrveloGradient"), QStringLiteral("Gradient"));
    FrameStreamTarget target;
    target.kind = FrameStreamTarget::Kind::Window;
    target.window = listed(window);
    auto recorder = startRecording(target);
    std::this_thread::sleep_for(2s);
    const QString path = recorder->stop();

    const QString source = folder.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(picture.save(source));
    const PillowGif gif = readGifWithPillow(path, 5, source);
    ASSERT_TRUE(gif.readable);
    EXPECT_EQ(gif.loop, 0);
    // A 30 fps stream offers a frame every 33 ms: one per slot of 100 ms, each shown for
    // its own time, the first also for the wait before it.
    EXPECT_GE(gif.durationsMs.size(), 14u);
    EXPECT_LE(gif.durationsMs.size(), 20u);
    for (std::size_t i = 1; i + 1 < gif.durationsMs.size(); ++i)
        EXPECT_TRUE(gif.durationsMs[i] >= 90 && gif.durationsMs[i] <= 150)
            << "frame " << i << ": " << gif.durationsMs[i];
    EXPECT_NEAR(std::accumulate(gif.durationsMs.begin(), gif.durationsMs.end(), 0), 2000, 150);
    EXPECT_GE(gif.psnr, 30.0);

    const ToolRun info = runTool(QStringLiteral("gifsicle"), {QStringLiteral("--info"), path});
    ASSERT_EQ(info.exitCode, 0) << info.errors.toStdString();
    const QString text = QString::fromUtf8(info.output);
    EXPECT_TRUE(text.contains(QStringLiteral("%1 images").arg(gif.durationsMs.size())))
        << info.output.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("loop forever"))) << info.output.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("logical screen 320x240")))
        << info.output.toStdString();
    const QRegularExpression table(QStringLiteral("local color table \\[(\\d+)\\]"));
    std::size_t tables = 0;
    for (auto match = table.globalMatch(text); match.hasNext(); ++tables)
        EXPECT_LE(match.next().captured(1).toInt(), 256);
    EXPECT_EQ(tables, gif.durationsMs.size());
}

TEST_F(RecordedGifTest, LastsAsLongAsTheTimeRecordedLeavingThePauseOut)
{
    openWindow(gradient(QSize(400, 300)), QPoint(150, 120), appA, QStringLiteral("OrveloGradient"),
               QStringLiteral("Gradient"));
    FrameStreamTarget target;
    target.kind = FrameStreamTarget::Kind::Region;
    target.region = QRect(100, 100, 640, 400);
    auto recorder = startRecording(target);
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2500ms);
    const auto paused = std::chrono::steady_clock::now();
    recorder->pause();
    std::this_thread::sleep_for(1s);
    const auto resumed = std::chrono::steady_clock::now();
    recorder->resume();
    std::this_thread::sleep_for(2500ms);
    const auto stopped = std::chrono::steady_clock::now();
    const QString path = recorder->stop();

    const double recorded =
        std::chrono::duration<double>((paused - started) + (stopped - resumed)).count();
    EXPECT_NEAR(mediaDuration(path), recorded, 0.2);
}

TEST_F(RecordedGifTest, KeepsTenFramesASecondOfMovingHdContent)
{
    const QSize size(1280, 720);
    const ScreenDisplay display = screen->shareableContent(false, true).displays.first();
    if (display.frame.width() < size.width() || display.frame.height() < size.height())
        GTEST_SKIP() << "the test display is smaller than 1280x720";
    openWindow(gradient(size), QPoint(0, 0), appA, QStringLiteral("OrveloGradient"),
               QStringLiteral("Gradient"));
    struct Case
    {
        const char *name;
        FrameStreamTarget::Kind kind;
    };
    // A 1280x720 region as it is, and the whole display scaled to 1280x720 (as "Max
    // resolution" asks on a larger screen).
    for (const Case c : {Case{"region", FrameStreamTarget::Kind::Region},
                         Case{"display", FrameStreamTarget::Kind::Display}}) {
        SCOPED_TRACE(c.name);
        FrameStreamTarget target;
        target.kind = c.kind;
        target.region = QRect(QPoint(0, 0), size);
        target.display = display;
        const QString path =
            folder.filePath(QStringLiteral("moving-%1.gif").arg(QString::fromUtf8(c.name)));
        auto recorder = std::make_unique<GIFRecorder>(path, 100ms, clock);
        recorder->setErrorHandler(
            [](const QString &message) { ADD_FAILURE() << message.toStdString(); });
        FrameStreamConfiguration configuration;
        // The rate GIF recordings stream at.
        configuration.framesPerSecond = 15;
        configuration.showsCursor = true;
        configuration.frameSize = size;
        recorder->start(screen->frameStream(target, configuration));
        // The pointer sweeps across the gradient, so no two frames are alike.
        const auto end = std::chrono::steady_clock::now() + 10s;
        for (int step = 0; std::chrono::steady_clock::now() < end; ++step) {
            desktop->warpPointer(QPoint(40 + (step * 23) % 1200, 40 + (step * 11) % 640));
            std::this_thread::sleep_for(15ms);
        }
        ASSERT_EQ(recorder->stop(), path);
        const ToolRun probe = runTool(
            QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
             QStringLiteral("-select_streams"), QStringLiteral("v:0"),
             QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames,width,height"),
             QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
        ASSERT_EQ(probe.exitCode, 0) << probe.errors.toStdString();
        const QList<QByteArray> fields = probe.output.trimmed().split(',');
        ASSERT_EQ(fields.size(), 3) << probe.output.toStdString();
        EXPECT_EQ(QSize(fields[0].toInt(), fields[1].toInt()), size);
        const int frames = fields[2].toInt();
        RecordProperty(std::string("frames_") + c.name, frames);
        RecordProperty(std::string("dropped_at_stream_") + c.name, int(recorder->droppedFrames()));
        EXPECT_GE(frames, 98);
        EXPECT_LE(frames, 102);
    }
}
