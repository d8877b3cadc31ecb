#include "platform/AudioInput.h"
#include "platform/OnDeviceSpeechService.h"
#include "platform/SpeechRecognizer.h"
#include "support/FakeClock.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using Kind = SpeechRecognizer::Event::Kind;

namespace {

class FakeRecognizer final : public SpeechRecognizer
{
public:
    void startSegment(qint64 segment) override
    {
        segments.push_back(segment);
        open = true;
    }
    void appendAudio(const QByteArray &samples) override { appendedBytes += samples.size(); }
    void cancelSegment() override
    {
        ++cancels;
        open = false;
    }

    qint64 current() const { return segments.empty() ? 0 : segments.back(); }
    void say(qint64 segment, Kind kind, const QString &text = {})
    {
        if (onEvent)
            onEvent({segment, kind, text});
    }

    std::vector<qint64> segments;
    qsizetype appendedBytes = 0;
    int cancels = 0;
    bool open = false;
};

class FakeLoader final : public SpeechModelLoader
{
public:
    void load(const QString &lang, std::function<void(std::shared_ptr<SpeechRecognizer>)> done) override
    {
        languages << lang;
        pending.push_back(std::move(done));
    }
    // Answers the oldest load still waiting.
    void finish(std::shared_ptr<SpeechRecognizer> recognizer)
    {
        ASSERT_FALSE(pending.empty()) << "no load was asked for";
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(std::move(recognizer));
    }

    QStringList languages;
    std::vector<std::function<void(std::shared_ptr<SpeechRecognizer>)>> pending;
};

class FakeAudio final : public AudioInput
{
public:
    StartResult start() override
    {
        ++starts;
        running = nextResult == StartResult::started;
        return nextResult;
    }
    void stop() override
    {
        ++stops;
        running = false;
    }
    void feed(const QByteArray &samples)
    {
        if (onAudio)
            onAudio(samples);
    }

    StartResult nextResult = StartResult::started;
    int starts = 0;
    int stops = 0;
    bool running = false;
};

// 1024 samples alternating +amplitude and -amplitude: the RMS is the amplitude.
QByteArray squareWave(double amplitude, int samples = 1024)
{
    QByteArray bytes(samples * 2, Qt::Uninitialized);
    const auto value = qint16(std::lround(amplitude * 32767.0));
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(i % 2 ? qint16(-value) : value, bytes.data() + 2 * i);
    return bytes;
}

class SpeechServiceTest : public ::testing::Test
{
protected:
    // Also called by table tests for a fresh service per case.
    void SetUp() override
    {
        heard.clear();
        levels.clear();
        uptime = 100s;
        recognizer = std::make_shared<FakeRecognizer>();
        service.reset();
        auto audioOwned = std::make_unique<FakeAudio>();
        auto loaderOwned = std::make_unique<FakeLoader>();
        audio = audioOwned.get();
        loader = loaderOwned.get();
        OnDeviceSpeechService::Dependencies deps;
        deps.audio = std::move(audioOwned);
        deps.models = std::move(loaderOwned);
        deps.clock = &clock;
        deps.uptime = [this] { return std::chrono::nanoseconds(uptime); };
        service = std::make_unique<OnDeviceSpeechService>(std::move(deps));
        service->onPartial = [this](const QString &text) { heard << QStringLiteral("partial:") + text; };
        service->onFinal = [this](const QString &text) { heard << QStringLiteral("final:") + text; };
        service->onError = [this](const QString &code) { heard << QStringLiteral("error:") + code; };
        service->onLevel = [this](double level) { levels.push_back(level); };
    }

    // start() with the model loaded: active, the microphone open, segment 1 running.
    void startListening()
    {
        service->start(QStringLiteral("en-US"));
        loader->finish(recognizer);
        ASSERT_TRUE(service->isActive());
    }

    FakeClock clock;
    std::chrono::milliseconds uptime = 100s;
    FakeAudio *audio = nullptr;
    FakeLoader *loader = nullptr;
    std::shared_ptr<FakeRecognizer> recognizer = std::make_shared<FakeRecognizer>();
    std::unique_ptr<OnDeviceSpeechService> service;
    QStringList heard;
    std::vector<double> levels;
};

// One step of what the recogniser reports: `age` 0 is the running segment, 1 the one
// before it.
struct Said
{
    int age;
    Kind kind;
    const char *text;
};

struct RotationCase
{
    const char *name;
    std::vector<Said> said;
    std::vector<const char *> heard;
    int segmentsAtOnce;     // segments started right after what was said
    int segmentsAfterRetry; // and 0.5 s later
};

TEST_F(SpeechServiceTest, SegmentsRotateOnWhatTheRecognizerEndsThemWith)
{
    const std::vector<RotationCase> cases = {
        {"a final text is delivered and the next segment starts",
         {{0, Kind::partial, "open the"}, {0, Kind::final, "open the door"}},
         {"partial:open the", "final:open the door"}, 2, 2},
        {"partials are trimmed of spaces and tabs, blank ones ignored",
         {{0, Kind::partial, " \t "}, {0, Kind::partial, "\topen the door "}},
         {"partial:open the door"}, 1, 1},
        {"a blank final delivers the pending partial",
         {{0, Kind::partial, "open"}, {0, Kind::final, "  "}},
         {"partial:open", "final:open"}, 2, 2},
        {"an utterance ending without text delivers the pending partial as final",
         {{0, Kind::partial, "open the"}, {0, Kind::endedWithoutText, ""}},
         {"partial:open the", "final:open the"}, 2, 2},
        {"an utterance ending without text and no partial rotates silently",
         {{0, Kind::endedWithoutText, ""}}, {}, 2, 2},
        {"a decoder error reports, delivers the partial and restarts after 0.5 s",
         {{0, Kind::partial, "hello"}, {0, Kind::failed, "decoder refused the audio"}},
         {"partial:hello", "error:recognition_failed", "final:hello"}, 1, 2},
        {"results of an older segment are ignored",
         {{0, Kind::final, "one"}, {1, Kind::partial, "stale"}, {1, Kind::final, "stale"},
          {1, Kind::failed, "stale"}, {0, Kind::partial, "two"}},
         {"final:one", "partial:two"}, 2, 2},
    };
    for (const RotationCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        startListening();
        for (const Said &said : c.said)
            recognizer->say(recognizer->current() - said.age, said.kind, QString::fromUtf8(said.text));
        QStringList expected;
        for (const char *line : c.heard)
            expected << QString::fromUtf8(line);
        EXPECT_EQ(heard, expected);
        EXPECT_EQ(int(recognizer->segments.size()), c.segmentsAtOnce);
        clock.advance(499ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(int(recognizer->segments.size()), c.segmentsAtOnce) << "restarted before 0.5 s";
        clock.advance(1ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(int(recognizer->segments.size()), c.segmentsAfterRetry);
        for (size_t i = 1; i < recognizer->segments.size(); ++i)
            EXPECT_GT(recognizer->segments[i], recognizer->segments[i - 1]) << "segment tokens only grow";
    }
}

TEST_F(SpeechServiceTest, ARetryWaitingForItsDelayDoesNotOutliveStop)
{
    // Stopped, and stopped then started again, before the 0.5 s are up: the earlier
    // dictation's retry must not add a segment to the new one.
    startListening();
    recognizer->say(recognizer->current(), Kind::failed, QStringLiteral("boom"));
    service->stop();
    clock.advance(500ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(recognizer->segments.size(), 1u);

    startListening();
    recognizer->say(recognizer->current(), Kind::failed, QStringLiteral("boom"));
    service->stop();
    startListening();
    const size_t segments = recognizer->segments.size();
    clock.advance(500ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(recognizer->segments.size(), segments);
}

TEST_F(SpeechServiceTest, LevelIsTheRmsTimesSixCappedAtOne)
{
    struct LevelCase
    {
        const char *name;
        QByteArray samples;
        double level;
    };
    const std::vector<LevelCase> cases = {
        {"silence", squareWave(0.0), 0.0},
        {"RMS 0.05", squareWave(0.05), 0.3},
        {"RMS 0.1", squareWave(0.1), 0.6},
        {"RMS 0.2", squareWave(0.2), 1.0},
        {"full scale", squareWave(1.0), 1.0},
        {"negative full scale", QByteArray::fromHex("00800080"), 1.0},
    };
    startListening();
    for (const LevelCase &c : cases) {
        SCOPED_TRACE(c.name);
        levels.clear();
        uptime += 1s;
        audio->feed(c.samples);
        ASSERT_EQ(levels.size(), 1u);
        EXPECT_NEAR(levels.front(), c.level, 1e-3);
    }
}

TEST_F(SpeechServiceTest, LevelsAreSpacedAtLeastEightyMillisecondsApart)
{
    startListening();
    const QByteArray loud = squareWave(0.1);
    // Three buffers within 0.05 s give one level; the ones in between are dropped.
    for (auto at : {0ms, 20ms, 50ms}) {
        uptime = 100s + at;
        audio->feed(loud);
    }
    EXPECT_EQ(levels.size(), 1u);
    uptime = 100s + 79ms;
    audio->feed(loud);
    EXPECT_EQ(levels.size(), 1u);
    uptime = 100s + 80ms;
    audio->feed(loud);
    EXPECT_EQ(levels.size(), 2u);

    // A long read counts as one buffer per 1024 samples, still under the same spacing.
    uptime = 200s;
    audio->feed(loud + loud + loud);
    EXPECT_EQ(levels.size(), 3u);

    service->stop();
    uptime = 300s;
    audio->feed(loud);
    EXPECT_EQ(levels.size(), 3u) << "a level after stop()";
}

TEST_F(SpeechServiceTest, AudioReachesOnlyARunningSegment)
{
    startListening();
    audio->feed(squareWave(0.1));
    EXPECT_EQ(recognizer->appendedBytes, 2048);
    recognizer->say(recognizer->current(), Kind::failed, QStringLiteral("boom"));
    audio->feed(squareWave(0.1));
    EXPECT_EQ(recognizer->appendedBytes, 2048) << "audio between two segments is not appended";
    clock.advance(500ms);
    QCoreApplication::processEvents();
    audio->feed(squareWave(0.1));
    EXPECT_EQ(recognizer->appendedBytes, 4096);
}

TEST_F(SpeechServiceTest, ADuplicateStartIsIgnored)
{
    service->start(QStringLiteral("en-US"));
    service->start(QStringLiteral("de-DE"));
    EXPECT_EQ(loader->languages, QStringList{QStringLiteral("en-US")}) << "while starting";
    loader->finish(recognizer);
    service->start(QStringLiteral("de-DE"));
    EXPECT_EQ(loader->languages.size(), 1) << "while active";
    EXPECT_EQ(audio->starts, 1);
    EXPECT_EQ(recognizer->segments.size(), 1u);
}

TEST_F(SpeechServiceTest, StopDropsThePendingPartial)
{
    startListening();
    const qint64 segment = recognizer->current();
    recognizer->say(segment, Kind::partial, QStringLiteral("open the"));
    service->stop();
    EXPECT_EQ(heard, QStringList{QStringLiteral("partial:open the")});
    EXPECT_EQ(recognizer->cancels, 1);
    EXPECT_FALSE(audio->running);
    EXPECT_FALSE(service->isActive());
    // What the recogniser still had on its way for that segment changes nothing.
    recognizer->say(segment, Kind::final, QStringLiteral("open the door"));
    EXPECT_EQ(heard.size(), 1);
}

TEST_F(SpeechServiceTest, StopDuringAPendingStartNeverOpensTheMicrophone)
{
    service->start(QStringLiteral("en-US"));
    ASSERT_TRUE(service->isStarting());
    service->stop();
    EXPECT_FALSE(service->isStarting());
    loader->finish(recognizer);
    EXPECT_EQ(audio->starts, 0);
    EXPECT_TRUE(recognizer->segments.empty());
    EXPECT_FALSE(service->isActive());
    EXPECT_TRUE(heard.isEmpty());

    // The next start is a start of its own.
    startListening();
    EXPECT_EQ(audio->starts, 1);
    EXPECT_EQ(loader->languages.size(), 2);
}

TEST_F(SpeechServiceTest, ALoadAnsweredAfterStopAndStartAgainIsNotTaken)
{
    // The first dictation's model arrives while the second one's is still loading: it
    // belongs to a dictation the extension has stopped.
    service->start(QStringLiteral("en-US"));
    service->stop();
    service->start(QStringLiteral("en-US"));
    auto stale = std::make_shared<FakeRecognizer>();
    loader->finish(stale);
    EXPECT_TRUE(stale->segments.empty());
    EXPECT_EQ(audio->starts, 0);
    EXPECT_TRUE(service->isStarting());
    loader->finish(recognizer);
    EXPECT_TRUE(service->isActive());
    EXPECT_EQ(recognizer->segments.size(), 1u);
    EXPECT_EQ(audio->starts, 1);
}

TEST_F(SpeechServiceTest, StartFailuresGiveTheirCodes)
{
    // No model: idle again, and a later start asks for one again.
    service->start(QStringLiteral("fr-FR"));
    loader->finish(nullptr);
    EXPECT_EQ(heard, QStringList{QStringLiteral("error:recognizer_unavailable")});
    EXPECT_FALSE(service->isActive());
    EXPECT_FALSE(service->isStarting());
    EXPECT_EQ(audio->starts, 0);
    service->start(QStringLiteral("fr-FR"));
    EXPECT_EQ(loader->languages.size(), 2);
    loader->finish(nullptr);

    // A microphone without a usable format, or one that does not open: the code, and
    // the service stays active until the extension stops it.
    for (auto result : {AudioInput::StartResult::noUsableFormat, AudioInput::StartResult::failed}) {
        heard.clear();
        audio->nextResult = result;
        startListening();
        EXPECT_EQ(heard, QStringList{QStringLiteral("error:audio_capture_failed")});
        EXPECT_TRUE(service->isActive());
        service->stop();
    }
}

TEST_F(SpeechServiceTest, AConfigurationChangeReopensTheMicrophoneWhileActive)
{
    audio->onConfigurationChanged();
    EXPECT_EQ(audio->starts, 0) << "idle";
    startListening();
    recognizer->say(recognizer->current(), Kind::partial, QStringLiteral("open"));
    audio->onConfigurationChanged();
    EXPECT_EQ(audio->stops, 1);
    EXPECT_EQ(audio->starts, 2);
    EXPECT_TRUE(audio->running);
    EXPECT_EQ(recognizer->segments.size(), 1u) << "the segment continues";
    recognizer->say(recognizer->current(), Kind::final, QStringLiteral("open the door"));
    EXPECT_EQ(heard.last(), QStringLiteral("final:open the door"));
    service->stop();
    audio->onConfigurationChanged();
    EXPECT_EQ(audio->starts, 2) << "after stop()";
}

} // namespace
