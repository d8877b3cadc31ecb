// FFmpeg, Tesseract, libheif, the sound server's client, the speech decoder and Qt
// Multimedia live in modules the application opens on first use. Without
// them each feature that needs one fails on its own with its message, and what reads
// recordings finds nothing readable, rather than anything crashing or reporting success.

#include "platform/FeatureModule.h"
#include "platform/AudioInput.h"
#include "platform/HeicEncoder.h"
#include "platform/MultimediaModule.h"
#include "platform/OCRError.h"
#include "platform/PocketSphinxRecognizer.h"
#include "platform/PulseAudioCapture.h"
#include "platform/PulseModule.h"
#include "platform/SpeechModule.h"
#include "platform/TesseractTextReader.h"
#include "recording/CameraCaptureController.h"
#include "recording/MediaModule.h"
#include "recording/MediaProbe.h"
#include "recording/Mp4FileWriter.h"
#include "recording/Mp4Remux.h"
#include "recording/TrimExport.h"
#include "recording/TrimExportError.h"
#include "support/LogCapture.h"
#include "support/WrittenRecording.h"

#include <functional>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The application's modules folder, or one a test puts together.
class FeatureModulesTest : public ::testing::Test
{
protected:
    void TearDown() override { FeatureModule::setFolderForTesting({}); }

    void useModulesFrom(const QString &folder) { FeatureModule::setFolderForTesting(folder); }

    // A one-second recording written through the module.
    QString writtenRecording()
    {
        VideoWriterSettings settings;
        settings.path = work.filePath(QStringLiteral("recording.mp4"));
        settings.frameSize = QSize(160, 120);
        settings.frameRate = 10;
        QImage picture(settings.frameSize, QImage::Format_ARGB32);
        picture.fill(Qt::darkCyan);
        const bool written = writeRecording(
            settings, 10, [&](int) { return picture; },
            [](MediaTrack, qint64) { return std::optional<AudioBuffer>(); });
        EXPECT_TRUE(written);
        return settings.path;
    }

    QTemporaryDir work;
    QTemporaryDir emptyModules;
};

// What a call of a feature threw: its message, empty for none.
template <typename Error> QString thrownBy(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Error &error) {
        return error.userFacingMessage();
    }
    return {};
}

TEST_F(FeatureModulesTest, BuiltModulesLoadFromBesideTheExecutablesFolder)
{
    EXPECT_EQ(FeatureModule::folder(), QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                       QStringLiteral("/../lib/orvelo/modules")));
    EXPECT_NE(mediaModule(), nullptr);
    EXPECT_NE(FeatureModule::table<PulseModule>(), nullptr);
    EXPECT_NE(FeatureModule::table<SpeechModule>(), nullptr);
    EXPECT_NE(FeatureModule::table<MultimediaModule>(), nullptr);
    EXPECT_FALSE(TesseractTextReader::modelsFor({QStringLiteral("en-US")}).isEmpty());
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    EXPECT_FALSE(encodeHeic(picture, 80).isEmpty());
}

TEST_F(FeatureModulesTest, WithoutItsModuleEachFeatureFailsWithItsOwnMessage)
{
    useModulesFrom(emptyModules.path());
    const QString destination = work.filePath(QStringLiteral("trimmed.mp4"));
    QImage page(200, 100, QImage::Format_RGB32);
    page.fill(Qt::white);
    const struct Row
    {
        const char *feature;
        std::function<QString()> failure;
        const char *message;
    } rows[] = {
        {"recording",
         [&] {
             VideoWriterSettings settings;
             settings.path = work.filePath(QStringLiteral("new.mp4"));
             settings.frameSize = QSize(160, 120);
             return thrownBy<VideoRecorderError>([&] { Mp4FileWriter writer(settings); });
         },
         "Screen recording is not available: its module could not be loaded."},
        {"trimming",
         [&] {
             return thrownBy<TrimExportError>([&] {
                 TrimExport::exportRange(work.filePath(QStringLiteral("any.mp4")), destination, 0,
                                         1);
             });
         },
         "Trimming is not available: its module could not be loaded."},
        {"text recognition",
         [&] {
             return thrownBy<OCRError>([&] {
                 TesseractTextReader::readLines(page, {},
                                                TesseractTextReader::LanguageCorrection::Off);
             });
         },
         "Text recognition is not available: its module could not be loaded."},
        {"HEIC export", [&] { return thrownBy<HeicEncodeError>([&] { encodeHeic(page, 80); }); },
         "HEIC export is not available: its module could not be loaded."},
        {"system audio",
         [&] {
             return thrownBy<AudioCaptureError>([&] {
                 makePulseAudioCapture()->systemAudio()->start([](AudioBuffer) {},
                                                               [](const QString &) {});
             });
         },
         "System audio capture is not available: its module could not be loaded."},
        {"microphone",
         [&] {
             return thrownBy<AudioCaptureError>([&] {
                 makePulseAudioCapture()
                     ->microphone(QStringLiteral("any"))
                     ->start([](AudioBuffer) {}, [](const QString &) {});
             });
         },
         "Microphone capture is not available: its module could not be loaded."},
        // No module, no devices: the camera fails as it does on a machine without one.
        {"camera",
         [&] {
             return thrownBy<CameraError>([&] {
                 CameraCaptureController controller([] { return makeCameraSource(); });
                 controller.start(QString());
             });
         },
         "No camera found."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.feature);
        EXPECT_EQ(row.failure(), QString::fromUtf8(row.message));
    }
    EXPECT_FALSE(QFile::exists(destination));
    EXPECT_FALSE(TesseractTextReader::hasUsableModel());
    EXPECT_TRUE(MediaDeviceCatalog::cameras().isEmpty());
    EXPECT_TRUE(MediaDeviceCatalog::microphones().isEmpty());
    EXPECT_EQ(MediaDeviceCatalog::resolveCamera(QString()), std::nullopt);
    EXPECT_FALSE(makeCameraSource()->open(QStringLiteral("any")));
    // Dictation's microphone: its peer hears that the audio could not be captured.
    EXPECT_EQ(makeDefaultAudioInput()->start(), AudioInput::StartResult::failed);
    QWidget parent;
    EXPECT_EQ(makeMediaPlayer(&parent), nullptr);
    EXPECT_TRUE(parent.children().isEmpty());
}

// Dictation answers its peer as it does for a missing model: no recogniser, after load()
// returned, and the reason in the log.
TEST_F(FeatureModulesTest, WithoutItsModuleDictationGetsNoRecognizer)
{
    useModulesFrom(emptyModules.path());
    const LogCapture log;
    PocketSphinxModelLoader loader;
    int answers = 0;
    std::shared_ptr<SpeechRecognizer> recognizer;
    loader.load(QStringLiteral("en-US"), [&](std::shared_ptr<SpeechRecognizer> made) {
        ++answers;
        recognizer = std::move(made);
    });
    EXPECT_EQ(answers, 0) << "answered inside load()";
    EXPECT_TRUE(QTest::qWaitFor([&] { return answers > 0; }, 2000));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(recognizer, nullptr);
    EXPECT_TRUE(
        log.contains(QStringLiteral("Dictation is not available: its module could not be loaded.")))
        << log.lines().join(u'\n').toStdString();
}

TEST_F(FeatureModulesTest, WithoutTheMediaModuleARecordingReadsAsUnreadable)
{
    const QString recording = writtenRecording();
    ASSERT_GT(MediaProbe::duration(recording, QStringLiteral("mp4")), 0.5);

    useModulesFrom(emptyModules.path());
    const MediaProbe::FirstFrameAndDuration probed =
        MediaProbe::firstFrameAndDuration(recording, QStringLiteral("mp4"));
    EXPECT_TRUE(probed.firstFrame.isNull());
    EXPECT_EQ(probed.duration, 0);
    EXPECT_EQ(MediaProbe::duration(recording, QStringLiteral("mp4")), 0);
    EXPECT_TRUE(TrimExport::thumbnails(recording, 1).isEmpty());
    EXPECT_EQ(TrimExport::videoEnd(recording, 1.5), 1.5);
    EXPECT_FALSE(mp4HasVideo(recording));

    const QString remuxed = work.filePath(QStringLiteral("remuxed.mp4"));
    const Mp4RemuxResult remux = remuxToFaststartMp4(recording, remuxed);
    EXPECT_FALSE(remux.ok);
    EXPECT_FALSE(remux.problem.isEmpty());
    EXPECT_FALSE(QFile::exists(remuxed));
    EXPECT_TRUE(QFile::exists(recording)) << "the source must be left as it was";
}

TEST_F(FeatureModulesTest, AFileThatIsNotTheModuleIsRefused)
{
    const QString built = FeatureModule::folder();
    const struct Row
    {
        const char *name;
        std::function<bool(const QString &)> make;
    } rows[] = {
        {"not a library",
         [](const QString &path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write("not a module") > 0;
         }},
        {"another module",
         [&](const QString &path) {
             return QFile::copy(built + QStringLiteral("/libOrveloTextReader.so"), path);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir modules;
        ASSERT_TRUE(row.make(modules.filePath(QStringLiteral("libOrveloMedia.so"))));
        useModulesFrom(modules.path());
        EXPECT_EQ(mediaModule(), nullptr);
        VideoWriterSettings settings;
        settings.path = work.filePath(QStringLiteral("refused.mp4"));
        settings.frameSize = QSize(160, 120);
        EXPECT_EQ(
            thrownBy<VideoRecorderError>([&] { Mp4FileWriter writer(settings); }),
            QStringLiteral("Screen recording is not available: its module could not be loaded."));
    }
}

} // namespace
