// The recorder's lifecycle over fake sources and a fake writer: start and stop errors,
// the order of samples and setters on its queue, stop racing a feeding source, error
// reports and microphone switches.

#include "recording/VideoRecorder.h"

#include "FakeMediaSources.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#include <QTemporaryDir>

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

namespace {

struct WriterProbe
{
    std::mutex mutex;
    std::vector<std::pair<MediaTrack, nanoseconds>> appended;
    int appendedAfterEnd = 0;
    bool finished = false;
    bool discarded = false;
    bool finishSucceeds = true;
    bool refuseToOpen = false;
    std::atomic<bool> ready{true};
    std::atomic<int> readyAsked{0};
    VideoWriterSettings settings;
};

class FakeWriter : public MediaSampleWriter
{
public:
    explicit FakeWriter(std::shared_ptr<WriterProbe> probe) : m_probe(std::move(probe)) {}
    void beginSession(nanoseconds) override {}
    bool isReadyForMore(MediaTrack track) const override
    {
        if (track == MediaTrack::Video)
            ++m_probe->readyAsked;
        return m_probe->ready;
    }
    void appendVideo(const QImage &, nanoseconds time) override { note(MediaTrack::Video, time); }
    void appendAudio(MediaTrack track, const AudioBuffer &, nanoseconds time) override
    {
        note(track, time);
    }
    bool finish() override
    {
        std::lock_guard lock(m_probe->mutex);
        m_probe->finished = true;
        return m_probe->finishSucceeds;
    }
    void discard() override
    {
        std::lock_guard lock(m_probe->mutex);
        m_probe->discarded = true;
    }

private:
    void note(MediaTrack track, nanoseconds time)
    {
        std::lock_guard lock(m_probe->mutex);
        if (m_probe->finished || m_probe->discarded)
            ++m_probe->appendedAfterEnd;
        m_probe->appended.emplace_back(track, time);
    }
    std::shared_ptr<WriterProbe> m_probe;
};

ScreenFrame frameAt(int ms)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return {image, milliseconds(ms), milliseconds(33)};
}

AudioBuffer audioAt(int ms)
{
    AudioBuffer buffer;
    buffer.data = QByteArray(1024 * 8, '\0');
    buffer.time = milliseconds(ms);
    return buffer;
}

// One recorder with fake sources of every kind and a fake writer.
struct Rig
{
    explicit Rig(bool microphone = true, bool systemAudio = true)
        : recorder(QStringLiteral("/nonexistent/out.mp4"), 30, microphone, systemAudio,
                   [writer = writer](
                       const VideoWriterSettings &settings) -> std::unique_ptr<MediaSampleWriter> {
                       writer->settings = settings;
                       if (writer->refuseToOpen)
                           throw VideoRecorderError::cannotCreateFile();
                       return std::make_unique<FakeWriter>(writer);
                   })
    {
    }

    void start()
    {
        recorder.start(std::make_unique<FakeScreen>(screen), std::make_unique<FakeAudio>(system),
                       std::make_unique<FakeAudio>(mic), QSize(16, 16));
    }

    std::shared_ptr<ScreenProbe> screen = std::make_shared<ScreenProbe>();
    std::shared_ptr<AudioProbe> system = std::make_shared<AudioProbe>();
    std::shared_ptr<AudioProbe> mic = std::make_shared<AudioProbe>();
    std::shared_ptr<WriterProbe> writer = std::make_shared<WriterProbe>();
    VideoRecorder recorder;
};

VideoRecorderError::Kind stopError(VideoRecorder &recorder)
{
    try {
        recorder.stop();
    } catch (const VideoRecorderError &error) {
        return error.kind();
    }
    ADD_FAILURE() << "stop() did not throw";
    return VideoRecorderError::Kind::WriterNotReady;
}

TEST(VideoRecorder, StopWithoutSamplesOrRecordingThrowsAndDiscardsTheFile)
{
    {
        Rig rig;
        EXPECT_EQ(stopError(rig.recorder), VideoRecorderError::Kind::NotRecording);
        EXPECT_EQ(VideoRecorderError::notRecording().userFacingMessage(),
                  QStringLiteral("No active recording."));
    }
    {
        Rig rig;
        rig.start();
        EXPECT_EQ(stopError(rig.recorder), VideoRecorderError::Kind::WriteFailed);
        EXPECT_EQ(VideoRecorderError::writeFailed().userFacingMessage(),
                  QStringLiteral("Failed to finalize video file."));
        EXPECT_TRUE(rig.writer->discarded);
        EXPECT_FALSE(rig.writer->finished);
        EXPECT_FALSE(rig.screen->running);
        EXPECT_FALSE(rig.mic->running);
        // The second stop finds nothing running.
        EXPECT_EQ(stopError(rig.recorder), VideoRecorderError::Kind::NotRecording);
    }
    {
        Rig rig;
        rig.writer->finishSucceeds = false;
        rig.start();
        rig.screen->deliver(frameAt(100));
        EXPECT_EQ(stopError(rig.recorder), VideoRecorderError::Kind::WriteFailed);
        EXPECT_TRUE(rig.writer->finished);
    }
}

TEST(VideoRecorder, WritesEverySampleTakenBeforeStopAndNoneAfter)
{
    auto rig = std::make_unique<Rig>();
    const std::shared_ptr<WriterProbe> writer = rig->writer;
    rig->start();
    EXPECT_EQ(writer->settings.frameSize, QSize(16, 16));
    EXPECT_TRUE(writer->settings.microphone && writer->settings.systemAudio);
    for (int i = 0; i < 3; ++i) {
        rig->screen->deliver(frameAt(100 + 33 * i));
        rig->system->deliver(audioAt(100 + 23 * i));
        rig->mic->deliver(audioAt(100 + 23 * i));
    }
    EXPECT_EQ(rig->recorder.stop(), QStringLiteral("/nonexistent/out.mp4"));
    EXPECT_TRUE(writer->finished);
    EXPECT_FALSE(rig->screen->deliver(frameAt(400)));
    // A source that breaks its word and calls its handler after stop() is not heard
    // either; the recorder's end runs whatever was posted.
    rig->screen->samples(frameAt(500));
    rig->mic->samples(audioAt(500));
    rig.reset();
    EXPECT_EQ(writer->appended.size(), 9u);
    EXPECT_EQ(writer->appendedAfterEnd, 0);
}

TEST(VideoRecorder, SettersTakeEffectBetweenSamplesInCallOrder)
{
    Rig rig;
    rig.start();
    rig.screen->deliver(frameAt(1000));
    rig.recorder.pause();
    rig.screen->deliver(frameAt(1033));
    rig.recorder.resume();
    rig.recorder.setMicMuted(true);
    rig.mic->deliver(audioAt(2000));
    rig.recorder.setMicMuted(false);
    rig.recorder.setSystemAudioMuted(true);
    rig.system->deliver(audioAt(2010));
    rig.mic->deliver(audioAt(2030));
    rig.recorder.stop();

    // The resumed (muted) microphone buffer measured the pause: 2000 − 1000 − 23.2 ms.
    const std::vector<MediaTrack> tracks = {MediaTrack::Video, MediaTrack::Microphone};
    ASSERT_EQ(rig.writer->appended.size(), tracks.size());
    EXPECT_EQ(rig.writer->appended[0],
              std::pair(MediaTrack::Video, nanoseconds(milliseconds(1000))));
    EXPECT_EQ(rig.writer->appended[1].first, MediaTrack::Microphone);
    EXPECT_NEAR(rig.writer->appended[1].second.count() / 1e6, 1053.2, 0.1);
}

TEST(VideoRecorder, AStopRacingAFeedingSourceNeverAppendsAfterTheFileEnds)
{
    int appendedAfterEnd = 0;
    int recordings = 0;
    for (int round = 0; round < 1000; ++round) {
        Rig rig;
        rig.start();
        rig.screen->deliver(frameAt(1));
        std::atomic<bool> fed{false};
        std::thread feeder([&] {
            for (int i = 2; rig.screen->deliver(frameAt(i)) | rig.mic->deliver(audioAt(i)); ++i)
                fed = true;
        });
        while (!fed)
            std::this_thread::yield();
        try {
            rig.recorder.stop();
            ++recordings;
        } catch (const VideoRecorderError &) {
        }
        feeder.join();
        appendedAfterEnd += rig.writer->appendedAfterEnd;
    }
    EXPECT_EQ(appendedAfterEnd, 0);
    EXPECT_EQ(recordings, 1000);
}

TEST(VideoRecorder, ReportsTheFirstFailureOnceAndOnlyThat)
{
    Rig rig;
    std::vector<QString> reported;
    rig.recorder.setErrorHandler([&](const QString &message) { reported.push_back(message); });
    rig.start();
    rig.screen->deliver(frameAt(100));
    rig.screen->failWith(QStringLiteral("The display is gone."));
    rig.mic->failWith(QStringLiteral("The microphone is gone."));
    rig.writer->settings.onError(VideoRecorderError::writeError());
    rig.recorder.stop();
    EXPECT_EQ(reported, std::vector<QString>{QStringLiteral("The display is gone.")});
}

TEST(VideoRecorder, AWriterThatFailedMidwayFilesWhatItKeptAndSaysWhy)
{
    struct Case
    {
        VideoRecorderError cause;
        const char *message;
    };
    const Case cases[] = {
        {VideoRecorderError::diskFull(),
         "The disk is full. The recording was stopped and what was recorded is kept."},
        {VideoRecorderError::writeError(), "The video file could not be written. The recording was "
                                           "stopped and what was recorded is kept."},
        {VideoRecorderError::encoderFailed(), "The video could not be encoded. The recording was "
                                              "stopped and what was recorded is kept."},
    };
    for (const Case &c : cases) {
        Rig rig;
        std::vector<QString> reported;
        rig.recorder.setErrorHandler([&](const QString &message) { reported.push_back(message); });
        rig.start();
        rig.screen->deliver(frameAt(100));
        rig.writer->settings.onError(c.cause);
        // The writer kept a playable file: it is the recording.
        EXPECT_EQ(rig.recorder.stop(), rig.recorder.outputPath());
        EXPECT_EQ(reported, std::vector<QString>{QString::fromUtf8(c.message)});
        ASSERT_TRUE(rig.recorder.failure());
        EXPECT_EQ(rig.recorder.failure()->kind(), c.cause.kind());
    }
    // With nothing playable left, the stop fails as before.
    Rig rig;
    rig.start();
    rig.screen->deliver(frameAt(100));
    rig.writer->settings.onError(VideoRecorderError::diskFull());
    rig.writer->finishSucceeds = false;
    EXPECT_EQ(stopError(rig.recorder), VideoRecorderError::Kind::WriteFailed);
}

TEST(VideoRecorder, CountsTheFramesTheWriterHadNoRoomFor)
{
    Rig rig;
    rig.start();
    rig.writer->ready = false;
    for (int i = 0; i < 5; ++i) {
        // One at a time, so none is dropped for waiting.
        rig.screen->deliver(frameAt(100 + 33 * i));
        while (rig.recorder.isRecording() && rig.writer->readyAsked < i + 1)
            std::this_thread::yield();
    }
    rig.writer->ready = true;
    rig.screen->deliver(frameAt(400));
    rig.recorder.stop();
    const DroppedFrames dropped = rig.recorder.droppedFrames();
    EXPECT_EQ(dropped.writer, 5);
    EXPECT_EQ(dropped.waiting, 0);
    EXPECT_EQ(dropped.stream, 0);
}

TEST(VideoRecorder, AFailedStartLeavesNothingRunning)
{
    {
        Rig rig;
        rig.writer->refuseToOpen = true;
        EXPECT_THROW(rig.start(), VideoRecorderError);
        EXPECT_FALSE(rig.screen->running);
        EXPECT_FALSE(rig.recorder.isRecording());
    }
    {
        Rig rig;
        rig.mic->refuseStart = true;
        EXPECT_THROW(rig.start(), OrveloError);
        EXPECT_FALSE(rig.screen->running);
        EXPECT_FALSE(rig.system->running);
        EXPECT_TRUE(rig.writer->discarded);
        EXPECT_EQ(stopError(rig.recorder), VideoRecorderError::Kind::NotRecording);
    }
}

TEST(VideoRecorder, SwitchesTheMicrophoneOnlyToAnotherOne)
{
    const std::optional<QString> second = QStringLiteral("orv_mic2");
    {
        Rig rig;
        rig.start();
        rig.recorder.switchMicrophone(second);
        rig.recorder.switchMicrophone(second);
        rig.recorder.switchMicrophone(std::nullopt);
        rig.recorder.switchMicrophone(std::nullopt);
        EXPECT_EQ(rig.mic->switches, (std::vector<std::optional<QString>>{second, std::nullopt}));
        rig.screen->deliver(frameAt(1));
        rig.recorder.stop();
        rig.recorder.switchMicrophone(QStringLiteral("orv_mic"));
        EXPECT_EQ(rig.mic->switches.size(), 2u);
    }
    {
        Rig rig(/*microphone=*/false);
        rig.start();
        rig.recorder.switchMicrophone(second);
        EXPECT_TRUE(rig.mic->switches.empty());
        EXPECT_FALSE(rig.mic->running);
        EXPECT_FALSE(rig.writer->settings.microphone);
    }
}

} // namespace
