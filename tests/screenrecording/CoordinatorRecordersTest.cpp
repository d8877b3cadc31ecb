// The real recorders behind the coordinator's seam: an MP4 at the asked frame size and a
// looping GIF, from a scripted screen, and a source that ends reaching the error handler.

#include "foundation/Clock.h"
#include "platform/MediaStreams.h"
#include "screenrecording/ScreenRecorders.h"
#include "support/FakeScreenCapture.h"
#include "support/RecordedMedia.h"
#include "support/Utf8.h"

#include <atomic>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// No sound server is asked for: these recordings carry the screen alone.
class NoAudio final : public AudioCapture
{
public:
    std::unique_ptr<AudioStream> systemAudio() override { return nullptr; }
    std::unique_ptr<AudioStream> microphone(const std::optional<QString> &) override
    {
        return nullptr;
    }
};

struct CoordinatorRecordersTest : ::testing::Test
{
    QTemporaryDir dir;
    std::shared_ptr<FakeScreenCapture> screen = std::make_shared<FakeScreenCapture>();
    SystemClock clock;
    ScreenRecorderFactory factory =
        makeScreenRecorderFactory(screen, std::make_shared<NoAudio>(), clock);

    ScreenRecorderRequest request(RecordMode mode, const char *name)
    {
        ScreenRecorderRequest r;
        r.mode = mode;
        r.outputPath = dir.filePath(s(name));
        r.target.kind = FrameStreamTarget::Kind::Display;
        r.configuration.framesPerSecond = 30;
        r.frameSize = QSize(320, 240);
        return r;
    }

    void play()
    {
        ScriptedFrames::Script script;
        script.count = 15;
        screen->frames.play(script);
        screen->frames.waitUntilPlayed();
    }
};

} // namespace

TEST_F(CoordinatorRecordersTest, VideoIsWrittenAtTheAskedFrameSize)
{
    const std::unique_ptr<ScreenRecorder> recorder =
        factory(request(RecordMode::video, "recording.mp4"));
    EXPECT_EQ(screen->frames.lastConfiguration().framesPerSecond, 30);
    play();
    // Controls a video has, on a running recorder.
    recorder->setMicMuted(true);
    recorder->pause();
    recorder->resume();
    const QString path = recorder->stop();
    EXPECT_EQ(path, dir.filePath(s("recording.mp4")));
    const QJsonArray streams =
        probeMedia(path, s("stream=codec_name,width,height"))[u"streams"].toArray();
    ASSERT_EQ(streams.size(), 1) << "the screen alone";
    EXPECT_EQ(streams[0][u"width"].toInt(), 320);
    EXPECT_EQ(streams[0][u"height"].toInt(), 240);
}

TEST_F(CoordinatorRecordersTest, GifLoopsAndIgnoresSoundAndCamera)
{
    const std::unique_ptr<ScreenRecorder> recorder =
        factory(request(RecordMode::gif, "recording.gif"));
    play();
    recorder->setMicMuted(true);
    recorder->attachCamera([] { return QImage(); }, QRectF(0, 0, 0.2, 0.2));
    recorder->detachCamera();
    const QString path = recorder->stop();
    const PillowGif gif = readGifWithPillow(path);
    EXPECT_TRUE(gif.readable);
    EXPECT_EQ(gif.loop, 0) << "loops forever";
}

TEST_F(CoordinatorRecordersTest, AStartThatFailsThrowsAndASourceThatEndsIsReported)
{
    for (RecordMode mode : {RecordMode::video, RecordMode::gif}) {
        screen->frames.startFailure =
            ScreenCaptureError(ScreenCaptureError::Kind::Failed, s("No frames."));
        EXPECT_THROW(factory(request(mode, mode == RecordMode::gif ? "a.gif" : "a.mp4")),
                     OrveloError);
    }
    screen->frames.startFailure.reset();

    for (RecordMode mode : {RecordMode::video, RecordMode::gif}) {
        std::atomic<int> errors = 0;
        ScreenRecorderRequest r = request(mode, mode == RecordMode::gif ? "b.gif" : "b.mp4");
        r.onError = [&errors](const QString &) { ++errors; };
        const std::unique_ptr<ScreenRecorder> recorder = factory(r);
        ASSERT_TRUE(screen->frames.fail(s("The display is gone.")));
        for (int i = 0; i < 200 && errors == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(errors, 1);
        EXPECT_THROW(recorder->stop(), OrveloError) << "nothing was recorded";
    }
}
