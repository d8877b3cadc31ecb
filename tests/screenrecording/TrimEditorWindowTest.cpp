// The trim editor over recordings made by ffmpeg: its rules on times, the window the
// controller opens, loading, playing to the range's end on the injected clock, and Save
// and Export driven with keys and clicks, checked with ffprobe, ffmpeg's PSNR and
// Python's SHA-256, also where they fail (a folder that takes no new file, a recording
// cut short).

#include "screenrecording/TrimEditorWindow.h"

#include "platform/FeatureModule.h"
#include "platform/MediaPlayer.h"
#include "recording/TrimExportError.h"
#include "screenrecording/TrimEditorWindowController.h"
#include "screenrecording/TrimStrip.h"
#include "screenrecording/TrimTimes.h"
#include "support/FakeClock.h"
#include "support/ReadOnlyFolder.h"
#include "support/RecordedMedia.h"
#include "support/TestArtifacts.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "support/TrimMedia.h"
#include "support/Utf8.h"
#include "ui/FontRegistrar.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr double kFrame = 1.0 / 30;
constexpr int kExportWaitMs = 60000;


// One six-second recording made per run; each test works on its own copy.
const QString &sourceRecording()
{
    static QTemporaryDir dir;
    static const QString path = makeTrimRecording(dir.filePath(s("source.mp4")), 6);
    return path;
}

class TrimEditorWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FontRegistrar::registerAll(); }

    void SetUp() override
    {
        folder = home.filePath(s("Recordings"));
        ASSERT_TRUE(QDir().mkpath(folder));
        recording = folder + s("/Recording 2026-03-01 at 09.00.00.mp4");
        ASSERT_TRUE(QFile::copy(sourceRecording(), recording));
    }

    void TearDown() override
    {
        for (QPointer<TrimEditorWindow> &window : opened) {
            if (window)
                delete window.data();
        }
    }

    // Opens the editor through the controller and waits until it has loaded.
    TrimEditorWindow *openLoaded(const QString &path)
    {
        controller.open(path, [this](const QString &written) { exported.push_back(written); });
        TrimEditorWindow *window = controller.window();
        opened.push_back(window);
        if (!window->isLoaded()) {
            QSignalSpy loaded(window, &TrimEditorWindow::loaded);
            loaded.wait(20000);
        }
        return window;
    }

    // Drags a handle of the window's strip to `seconds`.
    static void moveHandle(TrimEditorWindow &window, bool start, double seconds)
    {
        TrimStrip *strip = window.strip();
        const QPoint from =
            (start ? strip->startHandleRect() : strip->endHandleRect()).center().toPoint();
        const QPoint to(int(std::lround(strip->geometryNow().xFor(seconds))), 30);
        QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(strip, to);
        QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, to);
    }

    static bool waitUntilClosed(QPointer<TrimEditorWindow> &window)
    {
        return QTest::qWaitFor([&] { return window.isNull(); }, kExportWaitMs);
    }

    static QAbstractButton *button(TrimEditorWindow &window, const char *name)
    {
        return window.findChild<QAbstractButton *>(s(name));
    }
    static QString text(TrimEditorWindow &window, const char *name)
    {
        return window.findChild<QLabel *>(s(name))->text();
    }

    QTemporaryDir home;
    QString folder;
    QString recording;
    FakeClock clock;
    TrimEditorWindowController controller{clock};
    std::vector<QString> exported;
    std::vector<QPointer<TrimEditorWindow>> opened;
};

} // namespace

TEST(TrimTimesTest, LabelsTakeWholeTenths)
{
    const struct
    {
        double seconds;
        const char *label;
    } rows[] = {
        {0, "0:00.0"},
        {9.96, "0:09.9"},
        {61.25, "1:01.2"},
        {3725.5, "62:05.5"},
        {2.3, "0:02.3"},
        {4.6, "0:04.6"},
        {0.1, "0:00.1"},
        {59.99, "0:59.9"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00.0"},
        {std::numeric_limits<double>::infinity(), "0:00.0"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(TrimTimes::label(row.seconds), s(row.label));
    }
    EXPECT_EQ(TrimTimes::selectedLabel(2.5, 10), s("0:07.5 selected"));
}

TEST(TrimTimesTest, SeeksStayInTheRecordingAndPlayStartsOverOutsideTheRange)
{
    const struct
    {
        double to;
        double lands;
    } seeks[] = {{-3, 0}, {0, 0}, {4.25, 4.25}, {10, 10}, {12, 10}};
    for (const auto &row : seeks) {
        SCOPED_TRACE(row.to);
        EXPECT_DOUBLE_EQ(TrimTimes::clampedSeek(row.to, 10), row.lands);
    }

    // Range 2 to 8.
    const struct
    {
        const char *name;
        double playhead;
        bool fromStart;
    } plays[] = {
        {"before the start", 1, true},
        {"at the start", 2, false},
        {"inside", 5, false},
        {"just before the last 0.05 s", 7.94, false},
        {"within 0.05 s of the end", 7.96, true},
        {"at the end", 8, true},
        {"beyond the end", 9, true},
    };
    for (const auto &row : plays) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TrimTimes::playStartsAtTrimStart(row.playhead, 2, 8), row.fromStart);
    }
}

TEST_F(TrimEditorWindowTest, OpensANewWindowInFrontEachTimeAndKeepsTheNewest)
{
    controller.open(recording, {});
    QPointer<TrimEditorWindow> first = controller.window();
    opened.push_back(first);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowTitle(), s("Trim — Recording 2026-03-01 at 09.00.00.mp4"));
    EXPECT_EQ(first->size(), QSize(760, 560));
    EXPECT_EQ(first->minimumSize(), QSize(600, 460));
    EXPECT_FALSE(first->windowFlags() & Qt::WindowMinimizeButtonHint);
    ASSERT_TRUE(QTest::qWaitForWindowActive(first));

    // Before loading ends the range is 0 to 1 and nothing can be saved from it.
    EXPECT_FALSE(first->isLoaded());
    EXPECT_FALSE(button(*first, "saveButton")->isEnabled());
    first->saveInPlace();
    EXPECT_FALSE(first->isExporting());

    // No full screen, whoever asks.
    first->setWindowState(Qt::WindowFullScreen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !(first->windowState() & Qt::WindowFullScreen); }));

    controller.open(recording, {});
    QPointer<TrimEditorWindow> second = controller.window();
    opened.push_back(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(second));

    // Closing takes the window away with its player.
    second->close();
    EXPECT_TRUE(waitUntilClosed(second));
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_TRUE(exported.empty());
}

TEST_F(TrimEditorWindowTest, LoadsTheLengthThePicturesAndAMutedPlayerWhenAskedEarly)
{
    controller.open(recording, {});
    TrimEditorWindow *window = controller.window();
    opened.push_back(window);
    // Muted before the player exists: the player starts muted.
    QTest::mouseClick(button(*window, "muteButton"), Qt::LeftButton);
    EXPECT_TRUE(window->isMuted());
    QSignalSpy loaded(window, &TrimEditorWindow::loaded);
    ASSERT_TRUE(loaded.wait(20000));

    EXPECT_NEAR(window->duration(), 6.0, 0.05);
    EXPECT_DOUBLE_EQ(window->trimStart(), 0);
    EXPECT_DOUBLE_EQ(window->trimEnd(), window->duration());
    EXPECT_EQ(window->strip()->thumbnails().size(), 14);
    ASSERT_NE(window->player(), nullptr);
    EXPECT_TRUE(window->player()->isMuted());
    EXPECT_EQ(button(*window, "muteButton")->toolTip(), s("Unmute"));
    EXPECT_EQ(text(*window, "startLabel"), s("0:00.0"));
    EXPECT_EQ(text(*window, "endLabel"), TrimTimes::label(window->duration()));
    EXPECT_TRUE(text(*window, "selectedLabel").startsWith(s("0:06.0")));

    QTest::mouseClick(button(*window, "muteButton"), Qt::LeftButton);
    EXPECT_FALSE(window->player()->isMuted());
    EXPECT_EQ(button(*window, "muteButton")->toolTip(), s("Mute"));

    // The handles move the range and the playhead follows them; the labels show it.
    moveHandle(*window, true, 2.5);
    EXPECT_NEAR(window->trimStart(), 2.5, 0.02);
    EXPECT_DOUBLE_EQ(window->currentTime(), window->trimStart());
    moveHandle(*window, false, 4.0);
    EXPECT_NEAR(window->trimEnd(), 4.0, 0.02);
    EXPECT_DOUBLE_EQ(window->currentTime(), window->trimEnd());
    EXPECT_EQ(text(*window, "startLabel"), TrimTimes::label(window->trimStart()));
    EXPECT_EQ(text(*window, "selectedLabel"),
              TrimTimes::selectedLabel(window->trimStart(), window->trimEnd()));

    // Scrubbing moves only the playhead, held to the recording.
    QTest::mouseClick(window->strip(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(window->strip()->width() - 20, 30));
    EXPECT_NEAR(window->currentTime(),
                window->duration() * (window->strip()->width() - 20) / window->strip()->width(),
                1e-9);
    window->seek(-3);
    EXPECT_DOUBLE_EQ(window->currentTime(), 0);
    window->seek(99);
    EXPECT_DOUBLE_EQ(window->currentTime(), window->duration());
    EXPECT_NEAR(window->trimStart(), 2.5, 0.02);
}

TEST_F(TrimEditorWindowTest, AnUnreadableRecordingOpensAsATenthOfASecond)
{
    const QString broken = folder + s("/Recording broken.mp4");
    put(broken, "not a video");
    TrimEditorWindow *window = openLoaded(broken);
    ASSERT_TRUE(window->isLoaded());
    EXPECT_DOUBLE_EQ(window->duration(), 0.1);
    EXPECT_DOUBLE_EQ(window->trimEnd(), 0.1);
    EXPECT_TRUE(window->strip()->thumbnails().isEmpty());
    EXPECT_EQ(text(*window, "selectedLabel"), s("0:00.1 selected"));
}

TEST_F(TrimEditorWindowTest, PlayStartsAtTheRangeAndStopsAtItsEndOnTheClock)
{
    TrimEditorWindow *window = openLoaded(recording);
    ASSERT_NE(window->player(), nullptr);
    moveHandle(*window, true, 1.0);
    moveHandle(*window, false, 1.8);
    const double end = window->trimEnd();
    window->seek(0.2);

    QAbstractButton *play = button(*window, "playButton");
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(window->isPlaying());
    EXPECT_DOUBLE_EQ(window->currentTime(), window->trimStart());

    // The playhead follows the player on the clock's 50 ms ticks only.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->player()->position() >= std::lround(end * 1000); }, 15000))
        << "the player did not play; position " << window->player()->position();
    EXPECT_TRUE(window->isPlaying());
    clock.advance(std::chrono::milliseconds(50));
    EXPECT_FALSE(window->isPlaying());
    EXPECT_DOUBLE_EQ(window->currentTime(), end);

    // Again from the end: it starts over at the range's start; inside it, it resumes.
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(window->currentTime(), window->trimStart());
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_FALSE(window->isPlaying());
    window->seek(1.5);
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(window->currentTime(), 1.5);
    QTest::mouseClick(play, Qt::LeftButton);
}

TEST_F(TrimEditorWindowTest, SaveReplacesTheRecordingWithTheRangeAndCloses)
{
    const QString original = home.filePath(s("original.mp4"));
    ASSERT_TRUE(QFile::copy(recording, original));
    QPointer<TrimEditorWindow> window = openLoaded(recording);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    moveHandle(*window, true, 2.0);
    moveHandle(*window, false, 4.5);
    const double start = window->trimStart();
    const double end = window->trimEnd();

    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(window->isExporting());
    EXPECT_TRUE(window->findChild<QWidget *>(s("savingBox"))->isVisible());
    EXPECT_FALSE(button(*window, "saveButton")->isVisible());
    EXPECT_FALSE(button(*window, "exportButton")->isVisible());
    EXPECT_TRUE(button(*window, "cancelButton")->isVisible());
    ASSERT_TRUE(waitUntilClosed(window));

    ASSERT_EQ(exported, std::vector<QString>{recording});
    EXPECT_EQ(otherEntries(folder, {QFileInfo(recording).fileName()}), QStringList());
    EXPECT_EQ(streamLayout(recording), streamLayout(original));
    EXPECT_NEAR(mediaDuration(recording), end - start, kFrame);
    const QString shown = home.filePath(s("shown.png"));
    const QString written = home.filePath(s("written.png"));
    decodedFrame(original, int(std::floor(start * 30 + 1e-6)), shown);
    decodedFrame(recording, 0, written);
    EXPECT_GE(psnrOf(shown, written), 40.0);
}

// A recording whose sound runs on after its last frame, as the stop of a paused
// recording can leave it: the container is longer than the video, and a handle dragged
// to the strip's end would choose time the export cannot write.
TEST_F(TrimEditorWindowTest, TheHandlesReachTheVideosEndNotTheLongerSoundsAndSaveWritesWhatIsShown)
{
    const QString longerSound = folder + s("/Recording longer sound.mp4");
    const ToolRun made = runTool(
        s("ffmpeg"), {s("-v"), s("error"), s("-f"), s("lavfi"), s("-i"),
                      s("testsrc=size=320x240:rate=30:duration=4"), s("-f"), s("lavfi"), s("-i"),
                      s("sine=frequency=440:sample_rate=44100:duration=5.5"), s("-c:v"),
                      s("libx264"), s("-pix_fmt"), s("yuv420p"), s("-c:a"), s("aac"), longerSound});
    ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
    ASSERT_GT(mediaDuration(longerSound), 5.0);
    QPointer<TrimEditorWindow> window = openLoaded(longerSound);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_NEAR(window->duration(), 4.0, kFrame);

    moveHandle(*window, true, 1.0);
    // As far right as the pointer goes.
    TrimStrip *strip = window->strip();
    const QPoint from = strip->endHandleRect().center().toPoint();
    QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(strip, QPoint(strip->width() + 40, 30));
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, QPoint(strip->width() + 40, 30));
    const double start = window->trimStart();
    const double end = window->trimEnd();
    EXPECT_NEAR(end, 4.0, kFrame);

    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitUntilClosed(window)) << "the save failed";
    EXPECT_NEAR(mediaDuration(longerSound), end - start, kFrame);
}

// Without the playback module the video's place says so; the strip, the range and Save
// still work, since the export goes through the media module.
TEST_F(TrimEditorWindowTest, WithoutThePlaybackModuleTheWindowSaysSoAndStillSaves)
{
    QTemporaryDir mediaOnly;
    ASSERT_TRUE(QFile::link(FeatureModule::folder() + s("/libOrveloMedia.so"),
                            mediaOnly.filePath(s("libOrveloMedia.so"))));
    FeatureModule::setFolderForTesting(mediaOnly.path());
    struct Restore
    {
        ~Restore() { FeatureModule::setFolderForTesting({}); }
    } restore;

    QPointer<TrimEditorWindow> window = openLoaded(recording);
    ASSERT_TRUE(window->isLoaded());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(window->player(), nullptr);
    QLabel *unavailable = window->findChild<QLabel *>(s("playbackUnavailable"));
    ASSERT_NE(unavailable, nullptr);
    EXPECT_TRUE(unavailable->isVisible());
    EXPECT_EQ(unavailable->text(), s("Playback is not available: its module could not be loaded."));
    EXPECT_FALSE(window->findChild<QWidget *>(s("loadingIndicator"))->isVisible());
    EXPECT_EQ(window->strip()->thumbnails().size(), 14);

    QTest::mouseClick(button(*window, "playButton"), Qt::LeftButton);
    EXPECT_FALSE(window->isPlaying());
    QTest::mouseClick(button(*window, "muteButton"), Qt::LeftButton);
    EXPECT_TRUE(window->isMuted());
    moveHandle(*window, true, 1.0);
    moveHandle(*window, false, 3.0);
    EXPECT_DOUBLE_EQ(window->currentTime(), window->trimEnd());
    const double kept = window->trimEnd() - window->trimStart();

    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitUntilClosed(window)) << "the save failed";
    ASSERT_EQ(exported, std::vector<QString>{recording});
    EXPECT_NEAR(mediaDuration(recording), kept, kFrame);
}

// Frames lost while recording leave the kept ones further apart than 1/30 s, and the
// saved stretch as much further from the range: the save still goes through.
TEST_F(TrimEditorWindowTest, ASaveOfARecordingThatLostFramesWritesTheRangeShown)
{
    const QString dropped =
        makeRecordingWithDroppedFrames(folder + s("/Recording that lost frames.mp4"));
    QPointer<TrimEditorWindow> window = openLoaded(dropped);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    moveHandle(*window, true, 0.4);
    moveHandle(*window, false, 1.5);
    const double start = window->trimStart();
    const double end = window->trimEnd();

    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.isNull() || !window->isExporting(); }, kExportWaitMs));
    ASSERT_TRUE(window.isNull()) << text(*window, "exportError").toStdString();
    const double written = mediaDuration(dropped);
    // Its last frame lasts the mean interval, 179/2400 s.
    EXPECT_NEAR(written, end - start, 179.0 / 2400 + 0.001);
    EXPECT_GT(std::abs(written - (end - start)), kFrame + 0.001);
}

TEST_F(TrimEditorWindowTest, ASaveThatFailsKeepsTheRecordingAsItWasAndSaysWhy)
{
    // A folder that takes no new file, and a recording cut short whose index promises
    // more than it holds.
    const QString cut = folder + s("/Recording cut.mp4");
    makeTrimRecording(cut, 6, true);
    truncateToHalf(cut);
    const struct
    {
        const char *name;
        QString path;
        bool readOnly;
        QString message;
    } rows[] = {
        {"read-only folder", recording, true, TrimExportError::writeFailed().userFacingMessage()},
        {"cut short", cut, false, TrimExportError::readFailed().userFacingMessage()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString before = sha256Hex(row.path);
        const QStringList entries = otherEntries(folder, {});
        TrimEditorWindow *window = openLoaded(row.path);
        ASSERT_TRUE(window->isLoaded());
        moveHandle(*window, true, 0.5);
        moveHandle(*window, false, 5.5);
        {
            std::optional<ReadOnlyFolder> closed;
            if (row.readOnly) {
                closed.emplace(folder);
                ASSERT_TRUE(closed->applied());
            }
            QSignalSpy failed(window, &TrimEditorWindow::exportFailed);
            QTest::mouseClick(button(*window, "saveButton"), Qt::LeftButton);
            ASSERT_TRUE(failed.wait(kExportWaitMs));
        }
        EXPECT_EQ(window->exportError(), row.message);
        QLabel *error = window->findChild<QLabel *>(s("exportError"));
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text(), row.message);
        EXPECT_FALSE(window->isExporting());
        EXPECT_TRUE(button(*window, "saveButton")->isVisible());
        EXPECT_EQ(sha256Hex(row.path), before);
        EXPECT_EQ(otherEntries(folder, {}), entries);
        EXPECT_TRUE(exported.empty());
        window->close();
    }
}

TEST_F(TrimEditorWindowTest, ExportWritesTheChosenFileAndLeavesTheRecording)
{
    const QString before = sha256Hex(recording);
    const QString elsewhere = home.filePath(s("Exports"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString chosen = elsewhere + s("/Trimmed Recording.mp4");
    // Something already there is replaced only by the finished file.
    put(chosen, "an older export");

    QPointer<TrimEditorWindow> window = openLoaded(recording);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QString proposed;
    window->setExportChooser(
        [&](QWidget *, const QString &name, std::function<void(const QString &)> pick) {
            proposed = name;
            pick(chosen);
        });
    moveHandle(*window, true, 1.0);
    moveHandle(*window, false, 3.0);
    const double length = window->trimEnd() - window->trimStart();
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntilClosed(window));

    EXPECT_EQ(proposed, s("Trimmed Recording.mp4"));
    ASSERT_EQ(exported, std::vector<QString>{chosen});
    EXPECT_EQ(streamLayout(chosen), QStringList({s("video:h264"), s("audio:aac"), s("audio:aac")}));
    EXPECT_NEAR(mediaDuration(chosen), length, kFrame);
    EXPECT_EQ(sha256Hex(recording), before);
    EXPECT_EQ(otherEntries(elsewhere, {s("Trimmed Recording.mp4")}), QStringList());
    EXPECT_EQ(otherEntries(folder, {QFileInfo(recording).fileName()}), QStringList());
}

TEST_F(TrimEditorWindowTest, AFailedExportLeavesTheChosenFileAsItWas)
{
    const QString cut = folder + s("/Recording cut.mp4");
    makeTrimRecording(cut, 6, true);
    truncateToHalf(cut);
    const QString chosen = home.filePath(s("keep.mp4"));
    put(chosen, "keep me");

    TrimEditorWindow *window = openLoaded(cut);
    window->setExportChooser([&](QWidget *, const QString &,
                                 std::function<void(const QString &)> pick) { pick(chosen); });
    moveHandle(*window, false, 5.5);
    QSignalSpy failed(window, &TrimEditorWindow::exportFailed);
    QTest::mouseClick(button(*window, "exportButton"), Qt::LeftButton);
    ASSERT_TRUE(failed.wait(kExportWaitMs));
    EXPECT_EQ(readFile(chosen), QByteArray("keep me"));
    EXPECT_EQ(otherEntries(home.path(), {s("keep.mp4"), s("Recordings")}), QStringList());
    EXPECT_TRUE(exported.empty());
}

TEST_F(TrimEditorWindowTest, ExportThroughTheDialogOntoTheRecordingSavesInPlace)
{
    QPointer<TrimEditorWindow> window = openLoaded(recording);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    moveHandle(*window, true, 3.0);
    const double length = window->trimEnd() - window->trimStart();
    QTest::mouseClick(button(*window, "exportButton"), Qt::LeftButton);

    // Qt's own dialog, proposing the name with the MPEG-4 filter.
    QFileDialog *dialog = window->findChild<QFileDialog *>(s("exportDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(), QStringList{s("MPEG-4 movie (*.mp4)")});
    EXPECT_EQ(dialog->defaultSuffix(), s("mp4"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    Q_EMIT dialog->fileSelected(recording);
    dialog->close();
    ASSERT_TRUE(waitUntilClosed(window));

    ASSERT_EQ(exported, std::vector<QString>{recording});
    EXPECT_NEAR(mediaDuration(recording), length, kFrame);
    EXPECT_EQ(otherEntries(folder, {QFileInfo(recording).fileName()}), QStringList());
}

TEST_F(TrimEditorWindowTest, ASaveGoesOnAfterTheWindowIsClosed)
{
    QPointer<TrimEditorWindow> window = openLoaded(recording);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    moveHandle(*window, false, 2.0);
    const double length = window->trimEnd();
    QTest::mouseClick(button(*window, "saveButton"), Qt::LeftButton);
    ASSERT_TRUE(window->isExporting());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(waitUntilClosed(window));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !exported.empty(); }, kExportWaitMs));
    EXPECT_EQ(exported, std::vector<QString>{recording});
    EXPECT_NEAR(mediaDuration(recording), length, kFrame);
    EXPECT_EQ(otherEntries(folder, {QFileInfo(recording).fileName()}), QStringList());
}

TEST_F(TrimEditorWindowTest, CancelClosesWithoutWriting)
{
    const QString before = sha256Hex(recording);
    QPointer<TrimEditorWindow> window = openLoaded(recording);
    moveHandle(*window, true, 2.0);
    QTest::mouseClick(button(*window, "cancelButton"), Qt::LeftButton);
    EXPECT_TRUE(waitUntilClosed(window));
    QTest::qWait(200);
    EXPECT_TRUE(exported.empty());
    EXPECT_EQ(sha256Hex(recording), before);
}

TEST_F(TrimEditorWindowTest, LooksAsDesignedAtItsRealSize)
{
    TrimEditorWindow *window = openLoaded(recording);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    moveHandle(*window, true, 1.5);
    moveHandle(*window, false, 4.5);
    window->seek(2.2);
    QTest::qWait(300);
    const QImage shot = window->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(760, 560) * window->devicePixelRatio());
    QDir().mkpath(artifactsFolder());
    EXPECT_TRUE(shot.save(artifactsFolder() + s("/trim-editor.png")));
}
