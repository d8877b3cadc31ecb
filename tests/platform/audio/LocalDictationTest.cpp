#include "platform/LocalDictation.h"
#include "platform/PocketSphinxRecognizer.h"
#include "platform/SpeechTranscriptionService.h"
#include "support/ChildProcess.h"
#include "support/ToolRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Dictation through the test session's sound server: what is played into the sink
// "orv_micfeed" comes out of the default source "orv_mic".
namespace {

struct Heard
{
    QStringList partials;
    QStringList finals;
    QString order; // "p" per partial, "f" per final
    QStringList errors;
    std::vector<double> levelTimes; // seconds since the start
    std::vector<double> levels;

    void listenTo(SpeechTranscriptionService &service)
    {
        clock.start();
        service.onPartial = [this](const QString &text) {
            partials << text;
            order += u'p';
        };
        service.onFinal = [this](const QString &text) {
            finals << text;
            order += u'f';
        };
        service.onError = [this](const QString &code) { errors << code; };
        service.onLevel = [this](double level) {
            levels.push_back(level);
            levelTimes.push_back(double(clock.nsecsElapsed()) / 1e9);
        };
    }
    qsizetype total() const { return partials.size() + finals.size() + errors.size() + qsizetype(levels.size()); }

    QElapsedTimer clock;
};

// A short English phrase spoken by espeak-ng, as 16 kHz mono with silence around it,
// so the recogniser's voice detection hears the speech begin and end.
QString spokenPhrase(const QTemporaryDir &dir)
{
    const QString spoken = dir.filePath(QStringLiteral("spoken.wav"));
    const QString phrase = dir.filePath(QStringLiteral("phrase.wav"));
    const ToolRun speak = runTool(QStringLiteral("espeak-ng"),
                                  {QStringLiteral("-w"), spoken, QStringLiteral("please open the door and close the window")});
    EXPECT_EQ(speak.exitCode, 0) << speak.errors.toStdString();
    const ToolRun convert = runTool(QStringLiteral("sox"), {spoken, QStringLiteral("-r"), QStringLiteral("16000"),
                                                           QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                           QStringLiteral("16"), phrase, QStringLiteral("pad"),
                                                           QStringLiteral("0.5"), QStringLiteral("1.5")});
    EXPECT_EQ(convert.exitCode, 0) << convert.errors.toStdString();
    return phrase;
}

void playIntoMicrophone(QProcess &player, const QString &file)
{
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=orv_micfeed"), file});
    ASSERT_TRUE(player.waitForStarted(5000));
}

} // namespace

TEST(LocalDictationTest, SpokenPhraseBecomesTextUntilStopped)
{
    QTemporaryDir dir;
    const QString phrase = spokenPhrase(dir);
    std::unique_ptr<SpeechTranscriptionService> service = makeLocalDictation();
    Heard heard;
    heard.listenTo(*service);
    service->start(QStringLiteral("en-US"));
    // Listening once the microphone's (silent) level comes in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.levels.empty() || !heard.errors.isEmpty(); }, 30000));
    ASSERT_TRUE(heard.errors.isEmpty()) << heard.errors.join(u',').toStdString();

    QProcess player;
    playIntoMicrophone(player, phrase);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !heard.finals.isEmpty(); }, 30000)) << "no final text";
    player.waitForFinished(10000);

    EXPECT_TRUE(heard.errors.isEmpty()) << heard.errors.join(u',').toStdString();
    EXPECT_TRUE(heard.order.startsWith(u'p')) << "partial texts come first: " << heard.order.toStdString();
    for (const QString &text : heard.partials)
        EXPECT_FALSE(text.trimmed().isEmpty());
    ASSERT_FALSE(heard.finals.isEmpty());
    EXPECT_FALSE(heard.finals.first().trimmed().isEmpty());
    double loudest = 0;
    for (double level : heard.levels) {
        EXPECT_GE(level, 0.0);
        EXPECT_LE(level, 1.0);
        loudest = std::max(loudest, level);
    }
    EXPECT_GT(loudest, 0.0) << "the meter never moved";
    for (size_t i = 1; i < heard.levelTimes.size(); ++i)
        EXPECT_GE(heard.levelTimes[i] - heard.levelTimes[i - 1], 0.079) << "levels " << i - 1 << " and " << i;

    service->stop();
    const qsizetype before = heard.total();
    QProcess again;
    playIntoMicrophone(again, phrase);
    again.waitForFinished(10000);
    QTest::qWait(1500);
    EXPECT_EQ(heard.total(), before) << "something arrived after stop()";
}

TEST(LocalDictationTest, EveryLanguageGetsTheShippedModel)
{
    PocketSphinxModelLoader loader;
    bool answered = false;
    std::shared_ptr<SpeechRecognizer> recognizer;
    loader.load(QStringLiteral("de-DE"), [&](std::shared_ptr<SpeechRecognizer> made) {
        answered = true;
        recognizer = std::move(made);
    });
    EXPECT_FALSE(answered) << "the model is loaded off the caller's thread, not inside load()";
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 30000));
    EXPECT_TRUE(recognizer);
}

TEST(LocalDictationTest, AnEmptyModelFolderMeansNoRecognizer)
{
    QTemporaryDir empty;
    std::unique_ptr<SpeechTranscriptionService> service = makeLocalDictation(empty.path());
    Heard heard;
    heard.listenTo(*service);
    service->start(QStringLiteral("en-US"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.errors.isEmpty(); }, 10000));
    EXPECT_EQ(heard.errors, QStringList{QStringLiteral("recognizer_unavailable")});
    QTest::qWait(300);
    EXPECT_TRUE(heard.levels.empty()) << "the microphone opened without a model";
}

// A process whose sound server is gone: nothing answers at PULSE_SERVER.
ORVELO_TEST_CHILD(dictateWithoutSoundServer)
{
    qputenv("PULSE_SERVER", QFile::encodeName(args.value(0)));
    std::unique_ptr<SpeechTranscriptionService> service = makeLocalDictation();
    Heard heard;
    heard.listenTo(*service);
    service->start(QStringLiteral("en-US"));
    if (!QTest::qWaitFor([&] { return !heard.errors.isEmpty(); }, 30000))
        reportToParent("timeout", QStringLiteral("no error in 30 s"));
    reportToParent("errors", heard.errors.join(u','));
    return 0;
}

TEST(LocalDictationTest, AnUnreachableSoundServerMeansNoAudioCapture)
{
    QTemporaryDir dir;
    const QString deadServer = QStringLiteral("unix:") + dir.filePath(QStringLiteral("pulse/native"));
    const ChildResult child = runChild(QStringLiteral("dictateWithoutSoundServer"), {deadServer}, 60000);
    ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_EQ(reportedFields(child.output).value(QStringLiteral("errors")), QStringLiteral("audio_capture_failed"))
        << child.output.toStdString();
}
