// On-device dictation with the shipped model: 10 s of an espeak-ng phrase, repeated,
// fed to the service as its microphone would.
//   real-time factor: the audio fed as fast as it goes; decode time / audio time
//   end of audio to final: the audio fed at its own pace, silence after it; from the
//   end of the last spoken phrase to its final text (the voice detection's wait for
//   silence included)
// Each figure comes from one run. Needs espeak-ng and sox.

#include "OffscreenBenchMain.h"
#include "platform/AudioInput.h"
#include "platform/OnDeviceSpeechService.h"
#include "platform/PocketSphinxRecognizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr int sampleRate = 16000;
constexpr double speechSeconds = 10.0;
constexpr qsizetype chunkBytes = 1024 * 2;
constexpr qsizetype pauseBytes = qsizetype(0.8 * sampleRate) * 2;

class FileAudio final : public AudioInput
{
public:
    StartResult start() override
    {
        opened = true;
        return StartResult::started;
    }
    void stop() override {}
    void feed(const QByteArray &samples) { onAudio(samples); }
    bool opened = false;
};

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The phrase followed by 0.8 s of silence (the voice detection ends an utterance after
// 0.5 s), raw 16 kHz mono S16.
QByteArray phraseWithPause(const QTemporaryDir &dir)
{
    const QString spoken = dir.filePath(QStringLiteral("spoken.wav"));
    const QString raw = dir.filePath(QStringLiteral("phrase.raw"));
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), spoken,
                                           QStringLiteral("please open the door and close the window")}) ||
        !run(QStringLiteral("sox"), {spoken, QStringLiteral("-r"), QString::number(sampleRate), QStringLiteral("-c"),
                                     QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                                     QStringLiteral("-e"), QStringLiteral("signed-integer"), raw,
                                     QStringLiteral("pad"), QStringLiteral("0"), QStringLiteral("0.8")}))
        return {};
    QFile file(raw);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// As many phrases as make at least 10 s.
int phrasesFor(const QByteArray &phrase)
{
    const double seconds = double(phrase.size()) / 2.0 / sampleRate;
    return int(std::ceil(speechSeconds / seconds));
}

struct Session
{
    FileAudio *audio = nullptr;
    std::unique_ptr<OnDeviceSpeechService> service;
    int finals = 0;
    QElapsedTimer sinceLastFinal;
};

// A service with the model loaded and listening.
std::unique_ptr<Session> listeningSession()
{
    auto session = std::make_unique<Session>();
    auto audio = std::make_unique<FileAudio>();
    session->audio = audio.get();
    OnDeviceSpeechService::Dependencies deps;
    deps.audio = std::move(audio);
    deps.models = std::make_unique<PocketSphinxModelLoader>();
    session->service = std::make_unique<OnDeviceSpeechService>(std::move(deps));
    Session *raw = session.get();
    session->service->onFinal = [raw](const QString &) {
        ++raw->finals;
        raw->sinceLastFinal.start();
    };
    session->service->start(QStringLiteral("en-US"));
    QElapsedTimer waited;
    waited.start();
    while (!session->audio->opened && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return session->audio->opened ? std::move(session) : nullptr;
}

void BM_DictationRealTimeFactor(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray phrase = phraseWithPause(dir);
    if (phrase.isEmpty()) {
        state.SkipWithError("espeak-ng or sox failed");
        return;
    }
    PocketSphinxModelLoader loader;
    std::shared_ptr<SpeechRecognizer> recognizer;
    bool loaded = false;
    loader.load(QStringLiteral("en-US"), [&](std::shared_ptr<SpeechRecognizer> made) {
        recognizer = std::move(made);
        loaded = true;
    });
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!recognizer) {
        state.SkipWithError("the model did not load");
        return;
    }
    int ended = 0;
    int withText = 0;
    recognizer->onEvent = [&](const SpeechRecognizer::Event &event) {
        using Kind = SpeechRecognizer::Event::Kind;
        if (event.kind == Kind::partial)
            return;
        ++ended;
        withText += event.kind == Kind::final ? 1 : 0;
    };
    const int phrases = phrasesFor(phrase);
    for (auto _ : state) {
        // Each phrase as fast as it goes into its own segment; the next segment starts
        // when the utterance has ended, as the service rotates them.
        QElapsedTimer decoding;
        decoding.start();
        for (int i = 0; i < phrases; ++i) {
            recognizer->startSegment(i + 1);
            for (qsizetype at = 0; at < phrase.size(); at += chunkBytes)
                recognizer->appendAudio(phrase.mid(at, chunkBytes));
            QElapsedTimer waited;
            waited.start();
            while (ended <= i && waited.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        const double decodeSeconds = double(decoding.nsecsElapsed()) / 1e9;
        const double audioSeconds = double(phrase.size()) * phrases / 2.0 / sampleRate;
        state.SetIterationTime(decodeSeconds);
        state.counters["audio_s"] = audioSeconds;
        state.counters["real_time_factor"] = decodeSeconds / audioSeconds;
        state.counters["utterances_with_text"] = withText;
        state.counters["utterances"] = ended;
    }
}
BENCHMARK(BM_DictationRealTimeFactor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_DictationEndOfAudioToFinal(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray phrase = phraseWithPause(dir);
    const QByteArray speech = phrase.repeated(phrasesFor(phrase));
    if (speech.isEmpty()) {
        state.SkipWithError("espeak-ng or sox failed");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<Session> session = listeningSession();
        if (!session) {
            state.SkipWithError("the model did not load");
            return;
        }
        // The microphone's pace: one 64 ms buffer every 64 ms, silence after the speech.
        const QByteArray quiet(chunkBytes, '\0');
        qsizetype at = 0;
        QElapsedTimer sinceEnd;
        int finalsAtEnd = 0;
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        QObject::connect(&pace, &QTimer::timeout, [&] {
            if (at < speech.size()) {
                session->audio->feed(speech.mid(at, chunkBytes));
                at += chunkBytes;
                if (!sinceEnd.isValid() && at >= speech.size() - pauseBytes) {
                    sinceEnd.start();
                    finalsAtEnd = session->finals;
                }
            } else {
                session->audio->feed(quiet);
            }
        });
        pace.start(1024 * 1000 / sampleRate);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000 && !(sinceEnd.isValid() && session->finals > finalsAtEnd))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        pace.stop();
        if (session->finals <= finalsAtEnd) {
            state.SkipWithError("no final text after the audio ended");
            return;
        }
        const double delay = double(sinceEnd.nsecsElapsed()) / 1e9 -
                             double(session->sinceLastFinal.nsecsElapsed()) / 1e9;
        state.SetIterationTime(delay);
        state.counters["end_to_final_ms"] = delay * 1000.0;
    }
}
BENCHMARK(BM_DictationEndOfAudioToFinal)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
