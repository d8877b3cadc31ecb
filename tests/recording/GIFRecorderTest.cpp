// The GIF recorder fed by a scripted frame stream on a fake clock: which frames it keeps,
// what the written file says (read back with giflib, and with Pillow and gifsicle for the
// finished file), its errors, and many short recordings raced against a live stream.

#include "recording/GIFRecorder.h"

#include "SmallDisk.h"
#include "foundation/Clock.h"
#include "support/FakeClock.h"
#include "support/RecordedMedia.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// What the test sees of a stream the recorder owns.
struct StreamScript
{
    ScreenFrameStream::SampleHandler samples;
    ScreenFrameStream::ErrorHandler errors;
    bool started = false;
    bool stopped = false;
    bool failsToStart = false;
};

// Delivers on the test's thread, when the test says so.
class ScriptedFrameStream final : public ScreenFrameStream
{
public:
    explicit ScriptedFrameStream(std::shared_ptr<StreamScript> script) : m_script(std::move(script))
    {
    }

    void start(SampleHandler samples, ErrorHandler errors) override
    {
        if (m_script->failsToStart)
            throw OrveloError(QStringLiteral("This screen cannot be recorded."));
        m_script->samples = std::move(samples);
        m_script->errors = std::move(errors);
        m_script->started = true;
    }
    void stop() override
    {
        m_script->samples = nullptr;
        m_script->errors = nullptr;
        m_script->stopped = true;
    }

private:
    std::shared_ptr<StreamScript> m_script;
};

// Frame k is one flat colour that names k, so the decoded file tells which were kept.
QColor colourOf(int k)
{
    return QColor((k % 60) * 4, (k / 60) * 40 + 20, 100);
}

int indexOf(QRgb colour)
{
    return int(std::lround(qRed(colour) / 4.0)) +
           60 * int(std::lround((qGreen(colour) - 20) / 40.0));
}

QImage flat(int k, QSize size = {32, 24})
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colourOf(k));
    return image;
}

struct DecodedFrame
{
    QImage image;
    int delayCentiseconds = -1;
    int colourTableSize = 0;
    QRect rect;
};

struct DecodedGif
{
    bool readable = false;
    QSize screen;
    int loopCount = -1; // -1: no loop extension
    std::vector<DecodedFrame> frames;
};

// Reads the whole file with giflib: frames in order with their delays, palettes and
// pixels, and the loop count of the application extension.
DecodedGif decode(const QString &path)
{
    DecodedGif result;
    int error = 0;
    GifFileType *gif = DGifOpenFileName(QFile::encodeName(path).constData(), &error);
    if (!gif)
        return result;
    if (DGifSlurp(gif) == GIF_OK) {
        result.readable = true;
        result.screen = QSize(gif->SWidth, gif->SHeight);
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage &saved = gif->SavedImages[i];
            for (int b = 0; b + 1 < saved.ExtensionBlockCount; ++b) {
                const ExtensionBlock &block = saved.ExtensionBlocks[b];
                const ExtensionBlock &next = saved.ExtensionBlocks[b + 1];
                if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                    std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 &&
                    next.Bytes[0] == 1)
                    result.loopCount = next.Bytes[1] | (next.Bytes[2] << 8);
            }
            DecodedFrame frame;
            GraphicsControlBlock control;
            if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK)
                frame.delayCentiseconds = control.DelayTime;
            const GifImageDesc &desc = saved.ImageDesc;
            frame.rect = QRect(desc.Left, desc.Top, desc.Width, desc.Height);
            const ColorMapObject *map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
            frame.colourTableSize = map ? map->ColorCount : 0;
            frame.image = QImage(desc.Width, desc.Height, QImage::Format_RGB32);
            for (int y = 0; map && y < desc.Height; ++y) {
                for (int x = 0; x < desc.Width; ++x) {
                    const GifColorType c = map->Colors[saved.RasterBits[y * desc.Width + x]];
                    frame.image.setPixel(x, y, qRgb(c.Red, c.Green, c.Blue));
                }
            }
            result.frames.push_back(frame);
        }
    }
    DGifCloseFile(gif, &error);
    return result;
}

struct Recording
{
    QTemporaryDir folder;
    FakeClock clock;
    std::shared_ptr<StreamScript> script = std::make_shared<StreamScript>();
    QString path = folder.filePath(QStringLiteral("recording.gif"));
    GIFRecorder recorder{path, 100ms, clock};

    void start() { recorder.start(std::make_unique<ScriptedFrameStream>(script)); }
    void deliver(const QImage &image)
    {
        script->samples(ScreenFrame{image, clock.monotonicNow().time_since_epoch(), {}});
    }
};

// One step of a timeline: move the clock, then act.
struct Step
{
    enum Action { Frame, EmptyFrame, Pause, Resume, Wait };
    int advanceMs;
    Action action;
};

std::vector<Step> frameEvery(std::initializer_list<int> gapsMs, int count)
{
    std::vector<Step> steps;
    const std::vector<int> gaps(gapsMs);
    for (int i = 0; i < count; ++i)
        steps.push_back({gaps[std::size_t(i) % gaps.size()], Step::Frame});
    return steps;
}

std::vector<int> range(int from, int to, int step = 1)
{
    std::vector<int> values;
    for (int v = from; v < to; v += step)
        values.push_back(v);
    return values;
}

struct TimelineCase
{
    const char *name;
    std::vector<Step> steps;
    // Frames (counted from 0 over Frame and EmptyFrame steps) that end up in the file.
    std::vector<int> kept;
    // Their delays in centiseconds; the recording stops after the last step.
    std::vector<int> delays;
};

void PrintTo(const TimelineCase &c, std::ostream *out)
{
    *out << c.name;
}

class GIFRecorderTimeline : public ::testing::TestWithParam<TimelineCase>
{
};

TEST_P(GIFRecorderTimeline, KeepsOneFramePerIntervalEachShownAsLongAsItStood)
{
    const TimelineCase &c = GetParam();
    Recording recording;
    recording.start();
    int frame = 0;
    for (const Step &step : c.steps) {
        recording.clock.advance(std::chrono::milliseconds(step.advanceMs));
        switch (step.action) {
        case Step::Frame:
            recording.deliver(flat(frame++));
            break;
        case Step::EmptyFrame:
            recording.deliver(QImage());
            ++frame;
            break;
        case Step::Pause:
            recording.recorder.pause();
            break;
        case Step::Resume:
            recording.recorder.resume();
            break;
        case Step::Wait:
            break;
        }
    }
    EXPECT_EQ(recording.recorder.stop(), recording.path);
    EXPECT_EQ(recording.recorder.frameCount(), qint64(c.kept.size()));

    const DecodedGif gif = decode(recording.path);
    ASSERT_TRUE(gif.readable);
    EXPECT_EQ(gif.loopCount, 0);
    EXPECT_EQ(gif.screen, QSize(32, 24));
    std::vector<int> kept;
    std::vector<int> delays;
    for (const DecodedFrame &decoded : gif.frames) {
        kept.push_back(indexOf(decoded.image.pixel(5, 5)));
        delays.push_back(decoded.delayCentiseconds);
        EXPECT_EQ(decoded.rect, QRect(0, 0, 32, 24));
        EXPECT_LE(decoded.colourTableSize, 256);
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(delays, c.delays);
}

std::vector<Step> operator+(std::vector<Step> steps, const std::vector<Step> &more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

std::vector<int> repeated(int value, int count)
{
    return std::vector<int>(std::size_t(count), value);
}

std::vector<int> operator+(std::vector<int> values, const std::vector<int> &more)
{
    values.insert(values.end(), more.begin(), more.end());
    return values;
}

// A frame is shown from its grab until the next kept frame, a pause or the stop; the
// first of a stretch from the start or the resume. Delays carry their rounding and are
// never 0.
INSTANTIATE_TEST_SUITE_P(
    Timelines, GIFRecorderTimeline,
    ::testing::Values(
        // Six frames of a 60 fps stream span exactly one interval.
        TimelineCase{
            "SixtyFramesASecondGiveTen",
            frameEvery({17, 17, 16, 17, 17, 16}, 120) + std::vector<Step>{{37, Step::Wait}},
            range(5, 120, 6), std::vector<int>{20} + repeated(10, 18) + std::vector<int>{4}},
        TimelineCase{"SlowStreamKeepsEveryFrameForAsLongAsItStood",
                     frameEvery({250}, 8) + std::vector<Step>{{250, Step::Wait}}, range(0, 8),
                     std::vector<int>{50} + repeated(25, 7)},
        TimelineCase{"FirstFrameOneIntervalAfterStart",
                     {{50, Step::Frame},
                      {49, Step::Frame},
                      {1, Step::Frame},
                      {99, Step::Frame},
                      {1, Step::Frame},
                      {100, Step::Wait}},
                     {2, 4},
                     {20, 10}},
        TimelineCase{"PauseAddsNothingAndResumeTakesTheNextFrameAtOnce",
                     {{100, Step::Frame},
                      {10, Step::Pause},
                      {100, Step::Frame},
                      {900, Step::Frame},
                      {50, Step::Resume},
                      {1, Step::Frame},
                      {50, Step::Frame},
                      {49, Step::Frame},
                      {1, Step::Frame},
                      {30, Step::Wait}},
                     {0, 3, 6},
                     {11, 10, 3}},
        TimelineCase{"ResumeRightAfterAKeptFrame",
                     {{100, Step::Frame},
                      {5, Step::Pause},
                      {5, Step::Resume},
                      {0, Step::Frame},
                      {99, Step::Frame}},
                     {0, 1},
                     {11, 9}},
        TimelineCase{"PausedFromTheStartKeepsNothingUntilResumed",
                     {{0, Step::Pause}, {300, Step::Frame}, {0, Step::Resume}, {1, Step::Frame}},
                     {1},
                     {1}},
        TimelineCase{"SampleWithoutPictureUsesItsSlot",
                     {{100, Step::EmptyFrame}, {50, Step::Frame}, {50, Step::Frame}},
                     {2},
                     {20}}),
    [](const ::testing::TestParamInfo<TimelineCase> &info) {
        return std::string(info.param.name);
    });

// Streams of several rates, with jitter and a pause, each stopped between frames: the
// delays add up to the time recorded.
struct PacingCase
{
    const char *name;
    double fps;
    int jitterMs;
    std::optional<std::pair<int, int>> pauseMs; // from, length
};

void PrintTo(const PacingCase &c, std::ostream *out)
{
    *out << c.name;
}

class GIFRecorderPacing : public ::testing::TestWithParam<PacingCase>
{
};

TEST_P(GIFRecorderPacing, DelaysAddUpToTheUnpausedRecordingTime)
{
    const PacingCase &c = GetParam();
    Recording recording;
    recording.start();
    const auto origin = recording.clock.monotonicNow();
    const auto elapsedMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   recording.clock.monotonicNow() - origin)
            .count();
    };
    std::srand(7);
    enum { Running, Paused, Resumed } phase = Running;
    int frame = 0;
    for (;;) {
        const int jitter = c.jitterMs ? std::rand() % (2 * c.jitterMs + 1) - c.jitterMs : 0;
        const qint64 next = qint64(std::llround((frame + 1) * 1000 / c.fps)) + jitter;
        if (next >= 4000)
            break;
        if (c.pauseMs && phase == Running && next >= c.pauseMs->first) {
            recording.clock.advance(std::chrono::milliseconds(c.pauseMs->first - elapsedMs()));
            recording.recorder.pause();
            phase = Paused;
        }
        const int resumeAt = c.pauseMs ? c.pauseMs->first + c.pauseMs->second : 0;
        if (phase == Paused && next >= resumeAt) {
            recording.clock.advance(std::chrono::milliseconds(resumeAt - elapsedMs()));
            recording.recorder.resume();
            phase = Resumed;
        }
        recording.clock.advance(std::chrono::milliseconds(std::max<qint64>(next - elapsedMs(), 0)));
        recording.deliver(flat(frame++));
    }
    recording.clock.advance(std::chrono::milliseconds(4037 - elapsedMs()));
    recording.recorder.stop();

    const DecodedGif gif = decode(recording.path);
    ASSERT_TRUE(gif.readable);
    ASSERT_FALSE(gif.frames.empty());
    int total = 0;
    for (const DecodedFrame &decoded : gif.frames) {
        EXPECT_GT(decoded.delayCentiseconds, 0);
        total += decoded.delayCentiseconds;
    }
    const int recordedCs = (4037 - (c.pauseMs ? c.pauseMs->second : 0) + 5) / 10;
    EXPECT_NEAR(total, recordedCs, 1);
    EXPECT_LE(gif.frames.size(), std::size_t(recordedCs / 10 + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, GIFRecorderPacing,
    ::testing::Values(PacingCase{"Sixty", 60, 0, std::nullopt},
                      PacingCase{"ThirtyWithJitter", 30, 2, std::nullopt},
                      PacingCase{"Five", 5, 0, std::nullopt},
                      PacingCase{"ThirtyPausedForASecond", 30, 2, std::pair{1500, 1000}}),
    [](const ::testing::TestParamInfo<PacingCase> &info) { return std::string(info.param.name); });

QString messageOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const OrveloError &error) {
        return error.userFacingMessage();
    }
    return QStringLiteral("(no error)");
}

TEST(GIFRecorderErrors, StopWithoutARunningRecording)
{
    Recording unstarted;
    EXPECT_EQ(messageOf([&] { unstarted.recorder.stop(); }),
              QStringLiteral("No active GIF recording."));
    EXPECT_FALSE(QFile::exists(unstarted.path));

    Recording twice;
    twice.start();
    twice.clock.advance(100ms);
    twice.deliver(flat(1));
    EXPECT_EQ(twice.recorder.stop(), twice.path);
    EXPECT_EQ(messageOf([&] { twice.recorder.stop(); }),
              QStringLiteral("No active GIF recording."));
    EXPECT_TRUE(decode(twice.path).readable);
}

TEST(GIFRecorderErrors, DestinationThatCannotBeCreatedStartsNoStream)
{
    QTemporaryDir folder;
    FakeClock clock;
    auto script = std::make_shared<StreamScript>();
    GIFRecorder recorder(folder.filePath(QStringLiteral("missing/recording.gif")), 100ms, clock);
    EXPECT_EQ(messageOf([&] { recorder.start(std::make_unique<ScriptedFrameStream>(script)); }),
              QStringLiteral("Could not create GIF destination."));
    EXPECT_FALSE(script->started);
    EXPECT_EQ(messageOf([&] { recorder.stop(); }), QStringLiteral("No active GIF recording."));
}

TEST(GIFRecorderErrors, StreamThatFailsToStartLeavesNoFileAndNothingToStop)
{
    Recording recording;
    recording.script->failsToStart = true;
    EXPECT_EQ(messageOf([&] { recording.start(); }),
              QStringLiteral("This screen cannot be recorded."));
    EXPECT_FALSE(QFile::exists(recording.path));
    EXPECT_EQ(messageOf([&] { recording.recorder.stop(); }),
              QStringLiteral("No active GIF recording."));
}

TEST(GIFRecorderErrors, RecordingWithoutFramesIsNotFiledAsAGIF)
{
    // Stopped before the first slot: a file with no picture is no GIF any reader takes.
    Recording recording;
    recording.start();
    recording.clock.advance(99ms);
    recording.deliver(flat(0));
    EXPECT_EQ(messageOf([&] { recording.recorder.stop(); }),
              QStringLiteral("Could not finalize GIF file."));
    EXPECT_TRUE(recording.script->stopped);
    EXPECT_FALSE(QFile::exists(recording.path));
}

TEST(GIFRecorderErrors, SourceThatEndsIsReportedOnce)
{
    Recording recording;
    QStringList reported;
    recording.recorder.setErrorHandler([&](const QString &message) { reported << message; });
    recording.start();
    recording.clock.advance(100ms);
    recording.deliver(flat(0));
    recording.script->errors(QStringLiteral("The display was disconnected."));
    recording.script->errors(QStringLiteral("The display was disconnected."));
    EXPECT_EQ(reported, QStringList{QStringLiteral("The display was disconnected.")});
    // What was recorded up to then is still a finished file.
    EXPECT_EQ(recording.recorder.stop(), recording.path);
    EXPECT_EQ(decode(recording.path).frames.size(), 1u);
}

// Files of this process may grow to `bytes` while it lives; writes beyond fail with
// EFBIG instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedSignal);
    }

private:
    rlimit m_saved{};
    void (*m_savedSignal)(int) = SIG_DFL;
};

QImage gradient(int k);

// Frames a GIF cannot shrink much: every pixel its own colour.
QImage noise(int k, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    quint32 seed = 977u * quint32(k + 1);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (seed >> 8);
        }
    }
    return image;
}

// Frames delivered one interval apart until the recorder reports a failure; how many
// were delivered by then.
int deliverUntilFailure(Recording &recording, const std::atomic<bool> &failed, QSize size)
{
    int k = 0;
    while (!failed && k < 400) {
        recording.clock.advance(100ms);
        recording.deliver(noise(k % 8, size));
        ++k;
    }
    return k;
}

TEST(GIFRecorderErrors, AFailedWriteKeepsTheFramesWrittenBeforeItAsACompleteGif)
{
    Recording recording;
    std::atomic<bool> failed{false};
    QStringList reported;
    recording.recorder.setErrorHandler([&](const QString &message) {
        reported << message;
        failed = true;
    });
    recording.start();
    const FileSizeLimit limit(600 * 1024);
    deliverUntilFailure(recording, failed, {320, 240});
    ASSERT_TRUE(failed);
    EXPECT_EQ(recording.recorder.stop(), recording.path);
    EXPECT_EQ(reported,
              QStringList{QStringLiteral("The GIF file could not be written. The recording was "
                                         "stopped and what was recorded is kept.")});
    ASSERT_TRUE(recording.recorder.failure());
    EXPECT_EQ(recording.recorder.failure()->kind(), GIFRecorderError::Kind::WriteFailed);
    const DecodedGif gif = decode(recording.path);
    ASSERT_TRUE(gif.readable);
    EXPECT_GE(gif.frames.size(), 2u);
    EXPECT_LE(QFileInfo(recording.path).size(), 600 * 1024);
}

TEST(GIFRecorderErrors, AFullDiskKeepsEveryFrameWrittenAndSaysTheDiskIsFull)
{
    SmallDisk disk(2);
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    Recording recording;
    recording.path = disk.filePath(QStringLiteral("recording.gif"));
    GIFRecorder recorder(recording.path, 100ms, recording.clock);
    std::atomic<bool> failed{false};
    recorder.setErrorHandler([&](const QString &message) {
        EXPECT_EQ(
            message,
            QStringLiteral(
                "The disk is full. The recording was stopped and what was recorded is kept."));
        failed = true;
    });
    recorder.start(std::make_unique<ScriptedFrameStream>(recording.script));
    deliverUntilFailure(recording, failed, {640, 360});
    ASSERT_TRUE(failed) << "the disk never filled";
    ASSERT_EQ(recorder.stop(), recording.path);
    ASSERT_TRUE(recorder.failure());
    EXPECT_EQ(recorder.failure()->kind(), GIFRecorderError::Kind::DiskFull);

    // Every frame that reached the disk whole is there, read by an outside reader.
    const PillowGif read = readGifWithPillow(recording.path);
    ASSERT_TRUE(read.readable);
    // Only the frame being written when the disk filled, and the one encoded after it,
    // are missing.
    RecordProperty("encoded", int(recorder.frameCount()));
    RecordProperty("kept", int(read.durationsMs.size()));
    EXPECT_GE(qint64(read.durationsMs.size()), recorder.frameCount() - 2);
    EXPECT_GE(read.durationsMs.size(), 2u);
    EXPECT_EQ(read.loop, 0);
}

TEST(GIFRecorderFile, NeverReplacesAFileAtItsPath)
{
    Recording recording;
    put(recording.path, QByteArray(2000, 'x'));
    EXPECT_EQ(messageOf([&] { recording.start(); }),
              QStringLiteral("Could not create GIF destination."));
    EXPECT_FALSE(recording.script->started);
    EXPECT_EQ(readFile(recording.path), QByteArray(2000, 'x'));
}

TEST(GIFRecorderFile, FramesLargerThanTheFirstAreCutToTheScreen)
{
    // A window that grows while recorded: every image must stay inside the declared
    // screen, or readers reject the file.
    Recording recording;
    recording.start();
    recording.clock.advance(100ms);
    recording.deliver(flat(1, {32, 24}));
    recording.clock.advance(100ms);
    recording.deliver(flat(2, {64, 16}));
    recording.recorder.stop();
    const DecodedGif gif = decode(recording.path);
    ASSERT_TRUE(gif.readable);
    ASSERT_EQ(gif.frames.size(), 2u);
    EXPECT_EQ(gif.frames[1].rect, QRect(0, 0, 32, 16));
    EXPECT_EQ(indexOf(gif.frames[1].image.pixel(0, 0)), 2);
    const ToolRun pillow =
        runTool(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys; from PIL import Image, ImageSequence\n"
                                "im = Image.open(sys.argv[1])\n"
                                "[f.load() for f in ImageSequence.Iterator(im)]\n"
                                "print(im.n_frames)"),
                 recording.path});
    EXPECT_EQ(pillow.exitCode, 0) << pillow.errors.toStdString();
    EXPECT_EQ(pillow.output.trimmed(), "2");
}

// A colour gradient that moves with k: smooth, with far more than 256 colours.
QImage gradient(int k)
{
    QImage image(320, 240, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x + 4 * k) * 255 / 400, y * 255 / 240, 255 - (x + y) * 255 / 560);
    }
    return image;
}

TEST(GIFRecorderFile, OutsideReadersAgreeOnLoopTimingPalettesAndPicture)
{
    Recording recording;
    recording.start();
    for (int k = 0; k < 20; ++k) {
        recording.clock.advance(100ms);
        recording.deliver(gradient(k));
    }
    recording.clock.advance(100ms);
    recording.recorder.stop();
    const QString source = recording.folder.filePath(QStringLiteral("frame7.png"));
    ASSERT_TRUE(gradient(7).convertToFormat(QImage::Format_RGB32).save(source));

    // Loop, per-frame durations and the PSNR of frame 7 against its source.
    const PillowGif pillow = readGifWithPillow(recording.path, 7, source);
    ASSERT_TRUE(pillow.readable);
    EXPECT_EQ(pillow.loop, 0);
    // The first frame also stands for the interval before it was taken.
    EXPECT_EQ(pillow.durationsMs, std::vector<int>{200} + repeated(100, 19));
    EXPECT_GE(pillow.psnr, 30.0);

    // gifsicle reads every image's own colour table and the same timing and loop.
    const ToolRun info =
        runTool(QStringLiteral("gifsicle"), {QStringLiteral("--info"), recording.path});
    ASSERT_EQ(info.exitCode, 0) << info.errors.toStdString();
    const QString text = QString::fromUtf8(info.output);
    EXPECT_TRUE(text.contains(QStringLiteral("20 images"))) << info.output.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("loop forever"))) << info.output.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("delay 0.20s")), 1);
    EXPECT_EQ(text.count(QStringLiteral("delay 0.10s")), 19);
    const QRegularExpression table(QStringLiteral("local color table \\[(\\d+)\\]"));
    int tables = 0;
    for (auto match = table.globalMatch(text); match.hasNext(); ++tables)
        EXPECT_LE(match.next().captured(1).toInt(), 256);
    EXPECT_EQ(tables, 20);
}

// Frames as fast as the recorder takes them, from the stream's own thread, on the real
// clock; every slot taken.
class LiveFrameStream final : public ScreenFrameStream
{
public:
    explicit LiveFrameStream(std::atomic<int> &delivered) : m_delivered(delivered) {}
    ~LiveFrameStream() override { stop(); }

    void start(SampleHandler samples, ErrorHandler) override
    {
        m_thread = std::thread([this, samples = std::move(samples)] {
            const QImage picture = flat(3, {8, 8});
            while (!m_stopping.load()) {
                samples(
                    ScreenFrame{picture, std::chrono::steady_clock::now().time_since_epoch(), {}});
                ++m_delivered;
            }
        });
    }
    void stop() override
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<int> &m_delivered;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

TEST(GIFRecorderLifecycle, ManyShortRecordingsRacingTheirStreamEachEndInACompleteFile)
{
    QTemporaryDir folder;
    SystemClock clock;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        // Each recording makes its own file: none is ever written over.
        const QString path = folder.filePath(QStringLiteral("cycle-%1.gif").arg(cycle));
        std::atomic<int> delivered{0};
        GIFRecorder recorder(path, 0ns, clock);
        recorder.start(std::make_unique<LiveFrameStream>(delivered));
        while (recorder.frameCount() < 1 || delivered.load() < 3)
            std::this_thread::yield();
        if (cycle % 2)
            recorder.pause();
        ASSERT_EQ(recorder.stop(), path);
        const DecodedGif gif = decode(path);
        ASSERT_TRUE(gif.readable) << "cycle " << cycle;
        ASSERT_EQ(qint64(gif.frames.size()), recorder.frameCount()) << "cycle " << cycle;
        ASSERT_GE(gif.frames.size(), 1u) << "cycle " << cycle;
        QFile::remove(path);
    }
}

} // namespace
