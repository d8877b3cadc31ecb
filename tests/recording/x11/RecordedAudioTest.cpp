// Real MP4 recordings of the test display with the session's sound server: what is
// played into "orv_speakers" lands on the system-audio track, what is played into
// "orv_micfeed" ("orv_micfeed2") on the microphone track through "orv_mic" ("orv_mic2").
// Each source plays its own tone, so a track's frequency tells where its sound came from.

#include "platform/PulseAudioCapture.h"
#include "platform/ScreenCapture.h"
#include "recording/VideoRecorder.h"
#include "support/RecordedMedia.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

double secondsSince(SteadyClock::time_point from)
{
    return std::chrono::duration<double>(SteadyClock::now() - from).count();
}

// One AAC packet: 1,024 samples at 44.1 kHz.
constexpr double kAudioPacketSeconds = 1024.0 / 44100.0;

// Sine tones played into the session's sinks until the fixture ends.
class TonePlayers
{
public:
    explicit TonePlayers(QString dir) : m_dir(std::move(dir)) {}
    ~TonePlayers()
    {
        for (const auto &player : m_players) {
            player->kill();
            player->waitForFinished(5000);
        }
    }

    void play(const QString &sink, int frequency)
    {
        const QString file = m_dir + s("/tone-%1.wav").arg(frequency);
        const ToolRun made =
            runTool(s("sox"), {s("-n"), s("-r"), s("44100"), s("-c"), s("2"), s("-b"), s("16"),
                               file, s("synth"), s("20"), s("sine"), QString::number(frequency),
                               s("vol"), s("0.5")});
        ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
        auto player = std::make_unique<QProcess>();
        player->start(s("paplay"), {s("--device=") + sink, file});
        ASSERT_TRUE(player->waitForStarted(5000));
        m_players.push_back(std::move(player));
    }

private:
    QString m_dir;
    std::vector<std::unique_ptr<QProcess>> m_players;
};

// A reader of one source kept open beside the recorder. The session's null sinks render
// two seconds at a time until a reader asks for less, and a reader's first sound then
// takes that long; kept open from the start, they answer a recording's streams at once,
// as sound cards do. It also tells when its source hears the tone played into it.
class SourceListener
{
public:
    explicit SourceListener(std::unique_ptr<AudioStream> stream) : m_stream(std::move(stream))
    {
        m_stream->start(
            [this](AudioBuffer buffer) {
                const float *samples = reinterpret_cast<const float *>(buffer.data.constData());
                double sum = 0;
                const qsizetype count = buffer.frameCount() * buffer.channels;
                for (qsizetype i = 0; i < count; ++i)
                    sum += double(samples[i]) * samples[i];
                if (count > 0 && sum / double(count) > 0.01)
                    m_loudBuffers.fetch_add(1);
            },
            [](const QString &message) { ADD_FAILURE() << message.toStdString(); });
    }
    ~SourceListener() { m_stream->stop(); }

    // A tenth of a second of sound heard.
    bool hears() const { return m_loudBuffers.load() >= 4; }

private:
    std::unique_ptr<AudioStream> m_stream;
    std::atomic<int> m_loudBuffers{0};
};

class RecordedAudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs the test session's X display";
        ASSERT_TRUE(dir.isValid());
        screen = makeX11ScreenCapture();
        audio = makePulseAudioCapture();
        output = dir.filePath(s("recording.mp4"));
        tones = std::make_unique<TonePlayers>(dir.path());
        listeners.push_back(std::make_unique<SourceListener>(audio->systemAudio()));
        listeners.push_back(std::make_unique<SourceListener>(audio->microphone(s("orv_mic"))));
        listeners.push_back(std::make_unique<SourceListener>(audio->microphone(s("orv_mic2"))));
    }

    // Waits until the first `count` sources (speakers, orv_mic, orv_mic2) hear their
    // tones, so a recording starts with sound on each.
    void waitUntilHeard(size_t count)
    {
        const bool heard = QTest::qWaitFor(
            [&] {
                return std::all_of(listeners.begin(), listeners.begin() + qsizetype(count),
                                   [](const auto &listener) { return listener->hears(); });
            },
            10000);
        ASSERT_TRUE(heard) << "the tones did not reach their sources";
    }

    // Records the whole display with system audio and the microphone `microphone`.
    void startRecording(const QString &microphone)
    {
        recorder = std::make_unique<VideoRecorder>(output, 30, true, true);
        recorder->setErrorHandler([this](const QString &message) {
            std::lock_guard lock(errorsMutex);
            errors << message;
        });
        FrameStreamTarget target;
        target.display = screen->shareableContent(false, true).displays.first();
        FrameStreamConfiguration configuration;
        configuration.framesPerSecond = 30;
        ASSERT_NO_THROW(recorder->start(screen->frameStream(target, configuration),
                                        audio->systemAudio(), audio->microphone(microphone),
                                        target.display.frame.size()));
        started = SteadyClock::now();
    }

    void stopRecording()
    {
        ASSERT_NO_THROW(recorder->stop());
        std::lock_guard lock(errorsMutex);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    }

    // sox's rough frequency of `wav` between two times, in seconds.
    double frequencyBetween(const QString &wav, double from, double to)
    {
        const ToolRun stat =
            runTool(s("sox"), {wav, s("-n"), s("trim"), QString::number(from),
                               s("=") + QString::number(to), s("remix"), s("1"), s("stat")});
        for (const QByteArray &line : stat.errors.split('\n')) {
            if (line.startsWith("Rough   frequency:"))
                return line.mid(18).trimmed().toDouble();
        }
        ADD_FAILURE() << "no frequency from sox: " << stat.errors.toStdString();
        return 0;
    }

    // Packet start times of one stream, in file order.
    std::vector<double> packetStarts(int stream)
    {
        std::vector<double> starts;
        for (const auto &[pts, dts] : packetTimes(output)[stream])
            starts.push_back(pts);
        return starts;
    }

    // The stretches between consecutive packets of an audio stream that no packet fills.
    static std::vector<double> silentStretches(const std::vector<double> &starts)
    {
        std::vector<double> gaps;
        for (size_t i = 1; i < starts.size(); ++i) {
            const double gap = starts[i] - starts[i - 1] - kAudioPacketSeconds;
            if (gap > 0.05)
                gaps.push_back(gap);
        }
        return gaps;
    }

    static void expectNear(double actual, double expected, double tolerance)
    {
        EXPECT_NEAR(actual, expected, expected * tolerance);
    }

    QTemporaryDir dir;
    std::shared_ptr<ScreenCapture> screen;
    std::unique_ptr<AudioCapture> audio;
    QString output;
    std::unique_ptr<TonePlayers> tones;
    std::vector<std::unique_ptr<SourceListener>> listeners;
    std::unique_ptr<VideoRecorder> recorder;
    SteadyClock::time_point started;
    std::mutex errorsMutex;
    QStringList errors;
};

} // namespace

TEST_F(RecordedAudioTest, EachSourceHasItsOwnTrackAfterTheVideo)
{
    tones->play(s("orv_speakers"), 440);
    tones->play(s("orv_micfeed"), 1000);
    waitUntilHeard(2);
    startRecording(s("orv_mic"));
    std::this_thread::sleep_for(3s);
    stopRecording();

    const QJsonArray streams =
        probeMedia(output, s("stream=index,codec_name,codec_type,sample_rate,channels"))[u"streams"]
            .toArray();
    ASSERT_EQ(streams.size(), 3);
    const char *codecs[] = {"h264", "aac", "aac"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject stream = streams[i].toObject();
        EXPECT_EQ(stream[u"index"].toInt(), i);
        EXPECT_EQ(stream[u"codec_name"].toString(), s(codecs[i]));
        if (i > 0) {
            EXPECT_EQ(stream[u"sample_rate"].toString(), s("44100"));
            EXPECT_EQ(stream[u"channels"].toInt(), 2);
        }
    }
    EXPECT_NEAR(mediaDuration(output), 3.0, 0.4);
    // Every packet of every stream decodes. ffprobe decodes them as they are; ffmpeg's
    // null output would complain of two grabs closer together than its frame rate.
    const ToolRun decoded =
        runTool(s("ffprobe"), {s("-v"), s("error"), s("-count_frames"), s("-show_entries"),
                               s("stream=nb_read_frames"), s("-of"), s("json"), output});
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_TRUE(decoded.errors.isEmpty()) << decoded.errors.toStdString();

    // Stream 1 heard only the speakers, stream 2 only the microphone.
    expectNear(roughFrequency(output, 1, dir.path()), 440, 0.03);
    expectNear(roughFrequency(output, 2, dir.path()), 1000, 0.03);
}

TEST_F(RecordedAudioTest, AMutedMicrophoneWritesNothingForAsLongAsItIsMuted)
{
    tones->play(s("orv_speakers"), 440);
    tones->play(s("orv_micfeed"), 1000);
    waitUntilHeard(2);
    startRecording(s("orv_mic"));
    std::this_thread::sleep_for(1500ms);
    const auto mutedAt = SteadyClock::now();
    recorder->setMicMuted(true);
    std::this_thread::sleep_until(mutedAt + 1s);
    recorder->setMicMuted(false);
    std::this_thread::sleep_for(1500ms);
    stopRecording();

    const std::vector<double> system = packetStarts(1);
    const std::vector<double> microphone = packetStarts(2);
    ASSERT_GT(system.size(), 100u);
    ASSERT_GT(microphone.size(), 60u);
    EXPECT_EQ(silentStretches(system), std::vector<double>()) << "system audio has a gap";
    const std::vector<double> gaps = silentStretches(microphone);
    ASSERT_EQ(gaps.size(), 1u) << "the microphone track should have one gap, has "
                               << testing::PrintToString(gaps) << " in " << microphone.size()
                               << " packets";
    EXPECT_NEAR(gaps.front(), 1.0, 0.15);
    // No silence stands in for the muted second: the microphone track is a second
    // shorter than the system-audio track, and what it has is the microphone's tone.
    EXPECT_NEAR(double(system.size() - microphone.size()) * kAudioPacketSeconds, 1.0, 0.15);
    expectNear(roughFrequency(output, 2, dir.path()), 1000, 0.03);
}

TEST_F(RecordedAudioTest, SwitchingTheMicrophoneChangesItsTrackFromThenOn)
{
    tones->play(s("orv_speakers"), 440);
    tones->play(s("orv_micfeed"), 1000);
    tones->play(s("orv_micfeed2"), 2000);
    waitUntilHeard(3);
    startRecording(s("orv_mic"));
    std::this_thread::sleep_for(2s);
    const double switchedAt = secondsSince(started);
    recorder->switchMicrophone(s("orv_mic2"));
    std::this_thread::sleep_for(2500ms);
    const double length = secondsSince(started);
    stopRecording();

    const QString microphone = extractAudioStream(output, 2, dir.path());
    struct Stretch
    {
        const char *name;
        double from;
        double to;
        double frequency;
    };
    const Stretch stretches[] = {
        {"before the switch", 0.3, switchedAt - 0.3, 1000},
        {"just after the switch", switchedAt + 0.5, switchedAt + 1.3, 2000},
        {"to the end", switchedAt + 1.3, length - 0.3, 2000},
    };
    for (const Stretch &stretch : stretches) {
        SCOPED_TRACE(stretch.name);
        expectNear(frequencyBetween(microphone, stretch.from, stretch.to), stretch.frequency, 0.03);
    }
    // The system audio goes on unchanged, and the microphone track without a break.
    expectNear(roughFrequency(output, 1, dir.path()), 440, 0.03);
    const std::vector<double> gaps = silentStretches(packetStarts(2));
    EXPECT_LT(gaps.empty() ? 0.0 : *std::max_element(gaps.begin(), gaps.end()), 0.5);
}
