#include "platform/PulseAudioCapture.h"

#include "support/ChildProcess.h"
#include "support/ToolRun.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// System audio and microphones through the test session's sound server: what is played
// into "orv_speakers" is system audio, what is played into "orv_micfeed" ("orv_micfeed2")
// comes out of the microphone "orv_mic" ("orv_mic2").
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

nanoseconds monotonicNow()
{
    return std::chrono::duration_cast<nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

double milliseconds(nanoseconds time)
{
    return double(time.count()) / 1e6;
}

// What a stream delivered, and when each buffer arrived.
class Received
{
public:
    struct Snapshot
    {
        std::vector<AudioBuffer> buffers;
        std::vector<nanoseconds> arrivals;
        QStringList errors;
        size_t buffersAtFirstError = 0;
    };

    AudioStream::SampleHandler samples()
    {
        return [this](AudioBuffer buffer) {
            const nanoseconds arrival = monotonicNow();
            size_t count = 0;
            {
                std::lock_guard lock(m_mutex);
                m_state.arrivals.push_back(arrival);
                m_state.buffers.push_back(std::move(buffer));
                count = m_state.buffers.size();
            }
            if (onBuffer)
                onBuffer(count);
        };
    }
    AudioStream::ErrorHandler errors()
    {
        return [this](const QString &message) {
            std::lock_guard lock(m_mutex);
            if (m_state.errors.isEmpty())
                m_state.buffersAtFirstError = m_state.buffers.size();
            m_state.errors << message;
        };
    }
    Snapshot snapshot() const
    {
        std::lock_guard lock(m_mutex);
        return m_state;
    }
    size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_state.buffers.size();
    }
    qsizetype errorCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_state.errors.size();
    }

    // Runs on the stream's thread after each buffer, with the number received so far.
    std::function<void(size_t)> onBuffer;

private:
    mutable std::mutex m_mutex;
    Snapshot m_state;
};

const float *samplesOf(const AudioBuffer &buffer)
{
    return reinterpret_cast<const float *>(buffer.data.constData());
}

double rms(const AudioBuffer &buffer)
{
    const qsizetype count = buffer.frameCount() * buffer.channels;
    if (count == 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(samplesOf(buffer)[i]) * samplesOf(buffer)[i];
    return std::sqrt(sum / double(count));
}

bool isLoud(const AudioBuffer &buffer)
{
    return rms(buffer) > 0.1;
}

// The strongest frequency between 100 Hz and 5 kHz in the left channel, by a Goertzel
// scan in 5 Hz steps.
double dominantFrequency(const AudioBuffer &buffer)
{
    const qsizetype frames = buffer.frameCount();
    double best = 0;
    double bestPower = -1;
    for (double frequency = 100; frequency <= 5000; frequency += 5) {
        const double coefficient =
            2 * std::cos(2 * std::numbers::pi * frequency / buffer.sampleRate);
        double previous = 0;
        double beforePrevious = 0;
        for (qsizetype i = 0; i < frames; ++i) {
            const double current =
                samplesOf(buffer)[i * buffer.channels] + coefficient * previous - beforePrevious;
            beforePrevious = previous;
            previous = current;
        }
        const double power = previous * previous + beforePrevious * beforePrevious -
                             coefficient * previous * beforePrevious;
        if (power > bestPower) {
            bestPower = power;
            best = frequency;
        }
    }
    return best;
}

// The frequencies of the loud buffers in [from, to), each rounded to the nearest of
// `candidates`' entries within 3 %, or 0 when none is that close.
std::vector<int> heardTones(const std::vector<AudioBuffer> &buffers, size_t from, size_t to,
                            const std::vector<int> &candidates)
{
    std::vector<int> tones;
    for (size_t i = from; i < std::min(to, buffers.size()); ++i) {
        if (!isLoud(buffers[i]))
            continue;
        const double frequency = dominantFrequency(buffers[i]);
        int tone = 0;
        for (int candidate : candidates)
            if (std::abs(frequency - candidate) <= 0.03 * candidate)
                tone = candidate;
        tones.push_back(tone);
    }
    return tones;
}

size_t loudCount(const std::vector<AudioBuffer> &buffers, size_t from = 0)
{
    size_t loud = 0;
    for (size_t i = from; i < buffers.size(); ++i)
        loud += isLoud(buffers[i]) ? 1 : 0;
    return loud;
}

void expectStampedOnArrival(const Received::Snapshot &received)
{
    for (size_t i = 0; i < received.buffers.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "buffer " << i);
        const AudioBuffer &buffer = received.buffers[i];
        if (i > 0) {
            EXPECT_GT(buffer.time, received.buffers[i - 1].time) << "times go back";
        }
        // Heard before it arrived, and not long before its last sample arrived: a
        // stamp of the stream's start or of another clock is seconds off, while a busy
        // two-processor machine was seen to hand a buffer over 60 ms after its last
        // sample.
        const double age = milliseconds(received.arrivals[i] - buffer.time);
        EXPECT_GT(age, 0.0);
        EXPECT_LE(age, milliseconds(buffer.duration()) + 200.0);
    }
}

// Sine tones played into the session's sinks until the test ends.
class TonePlayers
{
public:
    ~TonePlayers()
    {
        for (const auto &player : m_players) {
            player->kill();
            player->waitForFinished(5000);
        }
    }

    void play(const QString &sink, int frequency, int seconds = 8)
    {
        const QString file =
            m_dir.filePath(QStringLiteral("tone-%1-%2.wav").arg(frequency).arg(seconds));
        if (!QFile::exists(file)) {
            const ToolRun made =
                runTool(QStringLiteral("sox"),
                        {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                         QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                         QStringLiteral("16"), file, QStringLiteral("synth"),
                         QString::number(seconds), QStringLiteral("sine"),
                         QString::number(frequency), QStringLiteral("vol"), QStringLiteral("0.5")});
            ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
        }
        auto player = std::make_unique<QProcess>();
        player->start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, file});
        ASSERT_TRUE(player->waitForStarted(5000));
        m_players.push_back(std::move(player));
    }

private:
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QProcess>> m_players;
};

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 15000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

const QString missingSource = QStringLiteral("orv_no_such_source");

} // namespace

TEST(PulseAudioCaptureTest, EachSourceHearsWhatIsPlayedIntoIt)
{
    struct Row
    {
        const char *name;
        std::function<std::unique_ptr<AudioStream>(AudioCapture &)> open;
        int frequency;
    };
    const std::vector<Row> rows = {
        {"system audio is the default output's monitor",
         [](AudioCapture &capture) { return capture.systemAudio(); }, 440},
        {"a microphone by name",
         [](AudioCapture &capture) { return capture.microphone(QStringLiteral("orv_mic")); }, 1000},
        {"no name: the default microphone",
         [](AudioCapture &capture) { return capture.microphone(std::nullopt); }, 1000},
        {"another microphone by name",
         [](AudioCapture &capture) { return capture.microphone(QStringLiteral("orv_mic2")); },
         2000},
    };
    const std::vector<int> tones = {440, 1000, 2000};

    std::unique_ptr<AudioCapture> capture = makePulseAudioCapture();
    std::vector<std::unique_ptr<AudioStream>> streams;
    std::vector<std::unique_ptr<Received>> received;
    for (const Row &row : rows) {
        streams.push_back(row.open(*capture));
        received.push_back(std::make_unique<Received>());
        ASSERT_NO_THROW(
            streams.back()->start(received.back()->samples(), received.back()->errors()))
            << row.name;
    }
    // All three at once: each source must hear its own tone only.
    TonePlayers players;
    players.play(QStringLiteral("orv_speakers"), 440);
    players.play(QStringLiteral("orv_micfeed"), 1000);
    players.play(QStringLiteral("orv_micfeed2"), 2000);
    const bool heardEnough = waitFor([&] {
        for (const auto &each : received)
            if (loudCount(each->snapshot().buffers) < 40)
                return false;
        return true;
    });
    for (const auto &stream : streams)
        stream->stop();
    EXPECT_TRUE(heardEnough) << "a second of each tone did not arrive";

    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(rows[r].name);
        const Received::Snapshot heard = received[r]->snapshot();
        EXPECT_TRUE(heard.errors.isEmpty()) << heard.errors.join(u'\n').toStdString();
        ASSERT_FALSE(heard.buffers.empty());
        for (const AudioBuffer &buffer : heard.buffers) {
            ASSERT_EQ(buffer.format, AudioSampleFormat::Float32);
            ASSERT_EQ(buffer.channels, 2);
            ASSERT_EQ(buffer.sampleRate, 44100);
            ASSERT_EQ(buffer.frameCount(), 1024);
        }
        const std::vector<int> heardTonesOfRow =
            heardTones(heard.buffers, 0, heard.buffers.size(), tones);
        EXPECT_EQ(heardTonesOfRow, std::vector<int>(heardTonesOfRow.size(), rows[r].frequency));
        expectStampedOnArrival(heard);
    }
}

TEST(PulseAudioCaptureTest, SwitchingMicrophonesGoesOnFromTheNewOne)
{
    TonePlayers players;
    players.play(QStringLiteral("orv_micfeed"), 1000, 10);
    players.play(QStringLiteral("orv_micfeed2"), 2000, 10);
    std::unique_ptr<AudioCapture> capture = makePulseAudioCapture();
    std::unique_ptr<AudioStream> microphone = capture->microphone(QStringLiteral("orv_mic"));
    Received received;
    microphone->start(received.samples(), received.errors());
    ASSERT_TRUE(waitFor([&] { return loudCount(received.snapshot().buffers) >= 20; }));

    const size_t beforeSwitch = received.count();
    microphone->switchSource(QStringLiteral("orv_mic2"));
    const size_t afterSwitch = received.count();
    EXPECT_TRUE(waitFor([&] { return loudCount(received.snapshot().buffers, afterSwitch) >= 20; }))
        << "the new microphone delivers nothing";
    microphone->stop();

    const Received::Snapshot heard = received.snapshot();
    EXPECT_TRUE(heard.errors.isEmpty()) << heard.errors.join(u'\n').toStdString();
    const std::vector<int> before = heardTones(heard.buffers, 0, beforeSwitch, {1000, 2000});
    const std::vector<int> after =
        heardTones(heard.buffers, afterSwitch, heard.buffers.size(), {1000, 2000});
    EXPECT_EQ(before, std::vector<int>(before.size(), 1000));
    EXPECT_EQ(after, std::vector<int>(after.size(), 2000));
    expectStampedOnArrival(heard);
}

TEST(PulseAudioCaptureTest, AMissingMicrophoneIsReportedOnce)
{
    struct Row
    {
        const char *name;
        const char *startWith;
        bool switchToMissing;
    };
    const Row rows[] = {
        {"started on it", "orv_no_such_source", false},
        {"switched to it while recording", "orv_mic", true},
    };
    std::unique_ptr<AudioCapture> capture = makePulseAudioCapture();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<AudioStream> microphone =
            capture->microphone(QString::fromLatin1(row.startWith));
        Received received;
        microphone->start(received.samples(), received.errors());
        if (row.switchToMissing) {
            ASSERT_TRUE(waitFor([&] { return received.count() >= 3; }));
            microphone->switchSource(missingSource);
        }
        ASSERT_TRUE(waitFor([&] { return received.errorCount() > 0; }, 10000));
        QTest::qWait(500);
        const Received::Snapshot heard = received.snapshot();
        EXPECT_EQ(heard.errors, QStringList{QStringLiteral(
                                    "The microphone \"orv_no_such_source\" is not available.")});
        EXPECT_EQ(heard.buffers.size(), heard.buffersAtFirstError) << "buffers after the error";
        // A later switch to a good source does not bring a failed stream back.
        microphone->switchSource(QStringLiteral("orv_mic"));
        QTest::qWait(300);
        EXPECT_EQ(received.count(), heard.buffers.size());
        EXPECT_EQ(received.errorCount(), 1);
        microphone->stop();
        microphone->stop();
    }
}

TEST(PulseAudioCaptureTest, NothingArrivesAfterStopAndTheStreamStartsAgain)
{
    std::unique_ptr<AudioCapture> capture = makePulseAudioCapture();
    std::unique_ptr<AudioStream> never = capture->systemAudio();
    never->stop(); // never started: nothing to do

    TonePlayers players;
    players.play(QStringLiteral("orv_speakers"), 440);
    std::unique_ptr<AudioStream> systemAudio = capture->systemAudio();
    Received first;
    systemAudio->start(first.samples(), first.errors());
    ASSERT_TRUE(waitFor([&] { return first.count() >= 5; }));
    systemAudio->stop();
    const size_t stopped = first.count();
    systemAudio->stop();
    QTest::qWait(300);
    EXPECT_EQ(first.count(), stopped) << "a buffer arrived after stop()";

    Received second;
    systemAudio->start(second.samples(), second.errors());
    ASSERT_TRUE(waitFor([&] { return second.count() >= 5; }));
    systemAudio->stop();
    EXPECT_EQ(first.count(), stopped) << "the first handler was called again";
    EXPECT_GT(second.snapshot().buffers.front().time, first.snapshot().buffers.back().time);
    EXPECT_EQ(first.errorCount() + second.errorCount(), 0);
}

TEST(PulseAudioCaptureTest, AHandlerMayStopItsOwnStream)
{
    std::unique_ptr<AudioCapture> capture = makePulseAudioCapture();
    std::unique_ptr<AudioStream> microphone = capture->microphone(QStringLiteral("orv_mic"));
    Received received;
    received.onBuffer = [&](size_t count) {
        if (count == 3)
            microphone->stop();
    };
    microphone->start(received.samples(), received.errors());
    ASSERT_TRUE(waitFor([&] { return received.count() >= 3; }));
    QTest::qWait(300);
    EXPECT_EQ(received.count(), 3u);
    microphone->stop(); // from here the stream's thread is joined
    EXPECT_EQ(received.errorCount(), 0);
}

// Records system audio from the sound server at args[0] until the error handler is
// called or 30 s pass, and reports what happened.
ORVELO_TEST_CHILD(recordSystemAudioFrom)
{
    qputenv("PULSE_SERVER", QFile::encodeName(args.value(0)));
    std::unique_ptr<AudioStream> stream = makePulseAudioCapture()->systemAudio();
    Received received;
    try {
        stream->start(received.samples(), received.errors());
    } catch (const AudioCaptureError &error) {
        reportToParent("thrown", error.userFacingMessage());
        return 0;
    }
    if (!waitFor([&] { return received.count() >= 3; }, 10000))
        reportToParent("silent", QStringLiteral("no buffer in 10 s"));
    reportToParent("started", QStringLiteral("yes"));
    waitFor([&] { return received.errorCount() > 0; }, 30000);
    QTest::qWait(500);
    const Received::Snapshot heard = received.snapshot();
    reportToParent("errors", heard.errors.join(u'|'));
    reportToParent("buffersAfterError",
                   QString::number(heard.buffers.size() - heard.buffersAtFirstError));
    stream->stop();
    return 0;
}

TEST(PulseAudioCaptureTest, AnUnreachableServerFailsTheStart)
{
    QTemporaryDir dir;
    const QString deadServer = QStringLiteral("unix:") + dir.filePath(QStringLiteral("native"));
    const ChildResult child =
        runChild(QStringLiteral("recordSystemAudioFrom"), {deadServer}, 60000);
    ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(reportedFields(child.output)
                    .value(QStringLiteral("thrown"))
                    .startsWith(QStringLiteral("Could not connect to the sound server")))
        << child.output.toStdString();
}

TEST(PulseAudioCaptureTest, AServerThatGoesAwayIsReportedOnce)
{
    // A sound server of this test's own, on a bus of its own: the session's server holds
    // the well-known bus name a second one would claim.
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("native"));
    const QString script = dir.filePath(QStringLiteral("server.pa"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                           "load-module module-null-sink sink_name=lone\n")
                .arg(socket)
                .toUtf8());
    }
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), dir.filePath(QStringLiteral("state")));
    server.setProcessEnvironment(environment);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("dbus-run-session"),
                 {QStringLiteral("--"), QStringLiteral("pulseaudio"), QStringLiteral("-n"),
                  QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                  QStringLiteral("--realtime=no"), QStringLiteral("--use-pid-file=no"),
                  QStringLiteral("-F"), script});
    ASSERT_TRUE(server.waitForStarted(5000));
    const QString address = QStringLiteral("unix:") + socket;
    const auto serverAnswers = [&] {
        return runTool(QStringLiteral("pactl"),
                       {QStringLiteral("-s"), address, QStringLiteral("info")})
                   .exitCode == 0;
    };
    ASSERT_TRUE(waitFor(serverAnswers, 15000)) << server.readAll().toStdString();

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    startChild(child, QStringLiteral("recordSystemAudioFrom"), {address});
    QByteArray output;
    ASSERT_TRUE(waitFor([&] {
        output += child.readAll();
        return output.contains("started=") || child.state() == QProcess::NotRunning;
    })) << output.toStdString();

    const ToolRun exit =
        runTool(QStringLiteral("pactl"), {QStringLiteral("-s"), address, QStringLiteral("exit")});
    EXPECT_EQ(exit.exitCode, 0) << exit.errors.toStdString();
    EXPECT_TRUE(server.waitForFinished(10000));
    ASSERT_TRUE(child.waitForFinished(60000));
    output += child.readAll();

    const QMap<QString, QString> fields = reportedFields(output);
    EXPECT_FALSE(fields.contains(QStringLiteral("silent"))) << output.toStdString();
    EXPECT_EQ(fields.value(QStringLiteral("errors")),
              QStringLiteral("System audio can no longer be recorded: the sound server stopped."))
        << output.toStdString();
    EXPECT_EQ(fields.value(QStringLiteral("buffersAfterError")), QStringLiteral("0"));
}
