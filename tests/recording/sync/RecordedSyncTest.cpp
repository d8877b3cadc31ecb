// Picture and sound stay in step over a minute's recording with a pause: a window of
// ours turns white once a second while a click sounds once a second on the speakers,
// and in the file every flash keeps the same distance to its click.

#include "platform/PulseAudioCapture.h"
#include "platform/ScreenCapture.h"
#include "recording/VideoRecorder.h"
#include "support/RecordedMedia.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "support/X11TestDesktop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Flashes last this long; the pause starts and ends where the window is dark and no
// click sounds, so every flash and click in the file is whole.
constexpr auto kFlashLength = 300ms;
constexpr int kSampleRate = 44100;

// Turns a window white at origin + k seconds and dark again kFlashLength later, until
// destroyed. The window's background is changed and cleared by the X server itself, so
// the flash shows as soon as the request is handled.
class Flasher
{
public:
    Flasher(xcb_connection_t *connection, quint32 window, SteadyClock::time_point origin)
        : m_connection(connection), m_window(window), m_thread([this, origin] { run(origin); })
    {
    }
    ~Flasher()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_wake.notify_one();
        m_thread.join();
        paint(0x000000);
    }

private:
    void run(SteadyClock::time_point origin)
    {
        for (int k = 0;; ++k) {
            if (waitUntil(origin + k * 1s))
                return;
            paint(0xffffff);
            if (waitUntil(origin + k * 1s + kFlashLength))
                return;
            paint(0x000000);
        }
    }

    // True when the flasher is ending.
    bool waitUntil(SteadyClock::time_point when)
    {
        std::unique_lock lock(m_mutex);
        return m_wake.wait_until(lock, when, [this] { return m_ending; });
    }

    void paint(uint32_t pixel)
    {
        xcb_change_window_attributes(m_connection, m_window, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(m_connection, 0, m_window, 0, 0, 0, 0);
        xcb_flush(m_connection);
    }

    xcb_connection_t *m_connection;
    quint32 m_window;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_ending = false;
    std::thread m_thread;
};

// A reader of the speakers kept open beside the recorder. The session's null sinks
// render two seconds at a time until a reader asks for less; kept open from the start,
// the speakers answer the recording's stream at once and play on time, as sound cards
// do. It notes when it first hears a click.
class SpeakerListener
{
public:
    explicit SpeakerListener(std::unique_ptr<AudioStream> stream) : m_stream(std::move(stream))
    {
        m_stream->start(
            [this](AudioBuffer buffer) {
                m_buffers.fetch_add(1);
                const float *samples = reinterpret_cast<const float *>(buffer.data.constData());
                const qsizetype count = buffer.frameCount() * buffer.channels;
                for (qsizetype i = 0; i < count; ++i) {
                    if (std::abs(samples[i]) > 0.2f) {
                        std::lock_guard lock(m_mutex);
                        if (!m_firstClick)
                            m_firstClick = SteadyClock::time_point(
                                std::chrono::duration_cast<SteadyClock::duration>(
                                    buffer.time + buffer.duration() * i / count));
                        break;
                    }
                }
            },
            [](const QString &message) { ADD_FAILURE() << message.toStdString(); });
    }
    ~SpeakerListener() { m_stream->stop(); }

    bool answers() const { return m_buffers.load() > 0; }
    std::optional<SteadyClock::time_point> firstClick() const
    {
        std::lock_guard lock(m_mutex);
        return m_firstClick;
    }

private:
    std::unique_ptr<AudioStream> m_stream;
    std::atomic<int> m_buffers{0};
    mutable std::mutex m_mutex;
    std::optional<SteadyClock::time_point> m_firstClick;
};

// Times, in seconds of the file, at which the video stream turns white: frames whose
// mean brightness crosses the middle, right after a dark frame.
std::vector<double> flashOnsets(const QString &path)
{
    const ToolRun run =
        runTool(s("ffprobe"),
                {s("-v"), s("error"), s("-f"), s("lavfi"), s("-i"),
                 s("movie=%1,signalstats").arg(path), s("-show_entries"),
                 s("frame=pts_time:frame_tags=lavfi.signalstats.YAVG"), s("-of"), s("csv=p=0")},
                {}, 120000);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    std::vector<double> onsets;
    double previousTime = -1;
    bool previousWhite = true;
    for (const QByteArray &line : run.output.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() != 2)
            continue;
        const double time = fields[0].toDouble();
        const bool white = fields[1].toDouble() > 128;
        // A frame right after a dark one: the flash began within one frame interval.
        if (white && !previousWhite && time - previousTime < 0.05)
            onsets.push_back(time);
        previousTime = time;
        previousWhite = white;
    }
    return onsets;
}

// Times, in seconds of the file, at which the audio stream's clicks begin. Decoded on
// the file's timeline: a stretch without packets becomes silence, as players have it.
std::vector<double> clickOnsets(const QString &path, int stream)
{
    const ToolRun run =
        runTool(s("ffmpeg"),
                {s("-v"), s("error"), s("-i"), path, s("-map"), s("0:%1").arg(stream), s("-af"),
                 s("aresample=async=1:first_pts=0"), s("-ac"), s("1"), s("-ar"),
                 QString::number(kSampleRate), s("-f"), s("f32le"), s("-")},
                {}, 120000);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    std::vector<float> samples(size_t(run.output.size()) / sizeof(float));
    std::memcpy(samples.data(), run.output.constData(), samples.size() * sizeof(float));
    std::vector<double> onsets;
    const size_t quiet = kSampleRate / 2;
    size_t lastLoud = 0;
    bool heardAny = false;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 0.2f)
            continue;
        // Loud after half a second of quiet: a click begins.
        if (!heardAny || i - lastLoud > quiet)
            onsets.push_back(double(i) / kSampleRate);
        heardAny = true;
        lastLoud = i;
    }
    return onsets;
}

double nearest(const std::vector<double> &times, double to)
{
    double best = std::numeric_limits<double>::infinity();
    for (double time : times)
        if (std::abs(time - to) < std::abs(best - to))
            best = time;
    return best;
}

struct Offsets
{
    std::vector<double> before; // click minus flash, for flashes before the pause
    std::vector<double> after;
    int unmatched = 0;
};

// Pairs every flash with its click. How far a click lags its flash in the file is not
// known beforehand (the sound's way through the server, the first click's stamp), but
// it is the same for every flash; the circular mean over a one-second period finds it,
// so even a lag near half a second pairs each flash with its own click.
Offsets pairUp(const std::vector<double> &flashes, const std::vector<double> &clicks,
               double pausedAt)
{
    double x = 0;
    double y = 0;
    for (double flash : flashes) {
        const double angle = 2 * std::numbers::pi * (nearest(clicks, flash) - flash);
        x += std::cos(angle);
        y += std::sin(angle);
    }
    const double lag = std::atan2(y, x) / (2 * std::numbers::pi);
    Offsets offsets;
    for (double flash : flashes) {
        const double click = nearest(clicks, flash + lag);
        if (std::abs(click - (flash + lag)) > 0.25) {
            ++offsets.unmatched;
            continue;
        }
        (flash < pausedAt ? offsets.before : offsets.after).push_back(click - flash);
    }
    return offsets;
}

class RecordedSyncTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs the test session's X display";
        ASSERT_TRUE(dir.isValid());
        desktop = std::make_unique<X11TestDesktop>();
        desktop->warpPointer(QPoint(1435, 895));
    }

    void TearDown() override
    {
        listener.reset();
        if (clicks) {
            clicks->kill();
            clicks->waitForFinished(5000);
        }
        if (desktop && window.id)
            desktop->close(window);
    }

    // Plays a click (20 ms of 1 kHz) at 0.3 s into every second into the speakers;
    // returns when the first click was heard.
    SteadyClock::time_point startClicks(int seconds)
    {
        const QString file = dir.filePath(s("clicks.wav"));
        const ToolRun made =
            runTool(s("sox"),
                    {s("-n"), s("-r"), QString::number(kSampleRate), s("-c"), s("2"), s("-b"),
                     s("16"), file, s("synth"), s("0.02"), s("sine"), s("1000"), s("vol"), s("0.7"),
                     s("pad"), s("0.3"), s("0.68"), s("repeat"), QString::number(seconds - 1)});
        EXPECT_EQ(made.exitCode, 0) << made.errors.toStdString();
        listener = std::make_unique<SpeakerListener>(makePulseAudioCapture()->systemAudio());
        EXPECT_TRUE(QTest::qWaitFor([&] { return listener->answers(); }, 10000))
            << "the speakers' monitor delivers nothing";
        clicks = std::make_unique<QProcess>();
        clicks->start(s("paplay"), {s("--device=orv_speakers"), file});
        EXPECT_TRUE(clicks->waitForStarted(5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return listener->firstClick().has_value(); }, 10000))
            << "no click heard";
        return listener->firstClick().value_or(SteadyClock::now());
    }

    QTemporaryDir dir;
    std::unique_ptr<X11TestDesktop> desktop;
    X11TestDesktop::Window window;
    std::unique_ptr<QProcess> clicks;
    std::unique_ptr<SpeakerListener> listener;
};

} // namespace

TEST_F(RecordedSyncTest, FlashesAndClicksKeepTheirDistanceAcrossAMinuteWithAPause)
{
    QImage dark(QSize(160, 120), QImage::Format_RGB32);
    dark.fill(Qt::black);
    window = desktop->open(dark, QPoint(200, 200), s("Orvelo flashes"),
                           QCoreApplication::applicationPid(), s("OrveloFlashes"));

    // Flashes on the clicks' schedule, the first with the second click, which leaves the
    // recorder time to start. Flash k: origin + k s.
    const SteadyClock::time_point origin = startClicks(70) + 1s;

    auto screen = makeX11ScreenCapture();
    auto audio = makePulseAudioCapture();
    const QString output = dir.filePath(s("sync.mp4"));
    VideoRecorder recorder(output, 60, false, true);
    std::mutex errorsMutex;
    QStringList errors;
    recorder.setErrorHandler([&](const QString &message) {
        std::lock_guard lock(errorsMutex);
        errors << message;
    });
    FrameStreamTarget target;
    target.kind = FrameStreamTarget::Kind::Region;
    target.region = window.frame;
    FrameStreamConfiguration configuration;
    configuration.framesPerSecond = 60;
    configuration.showsCursor = false;
    ASSERT_NO_THROW(recorder.start(screen->frameStream(target, configuration), audio->systemAudio(),
                                   nullptr, window.frame.size()));
    const SteadyClock::time_point started = SteadyClock::now();
    std::optional<Flasher> flasher;
    flasher.emplace(desktop->connection(), window.id, origin);

    // The pause leaves out about four flashes, from well after one flash's end to well
    // before the next flash; 4.2 s, so the spacing of the flashes around it changes too.
    const SteadyClock::time_point pauseAt = origin + 28s + 650ms;
    const SteadyClock::time_point resumeAt = origin + 32s + 850ms;
    std::this_thread::sleep_until(pauseAt);
    recorder.pause();
    std::this_thread::sleep_until(resumeAt);
    recorder.resume();
    std::this_thread::sleep_until(origin + 63s + 650ms);
    ASSERT_NO_THROW(recorder.stop());
    flasher.reset();
    {
        std::lock_guard lock(errorsMutex);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    }

    const double recorded = std::chrono::duration<double>(origin + 63s + 650ms - started).count();
    const double paused = std::chrono::duration<double>(resumeAt - pauseAt).count();
    EXPECT_NEAR(mediaDuration(output), recorded - paused, 0.5) << "the pause was not left out";

    // Players see a continuous stream on every track, the pause included.
    std::map<int, std::vector<double>> frameTimes;
    const QJsonArray frames =
        probeMedia(output, s("frame=stream_index,pts_time"))[u"frames"].toArray();
    for (const QJsonValue &frame : frames)
        frameTimes[frame[u"stream_index"].toInt()].push_back(
            frame[u"pts_time"].toString().toDouble());
    ASSERT_EQ(frameTimes.size(), 2u);
    for (auto &[stream, times] : frameTimes) {
        SCOPED_TRACE(stream);
        std::sort(times.begin(), times.end());
        double largest = 0;
        for (size_t i = 1; i < times.size(); ++i)
            largest = std::max(largest, times[i] - times[i - 1]);
        EXPECT_LE(largest, 0.5);
        EXPECT_GT(times.size(), 1000u);
    }

    const std::vector<double> flashes = flashOnsets(output);
    const std::vector<double> clickTimes = clickOnsets(output, 1);
    const double pausedAtInFile = std::chrono::duration<double>(pauseAt - started).count();
    const Offsets offsets = pairUp(flashes, clickTimes, pausedAtInFile);
    EXPECT_GE(offsets.before.size(), 25u);
    EXPECT_GE(offsets.after.size(), 25u);
    EXPECT_LE(offsets.unmatched, 1);

    std::vector<double> all = offsets.before;
    all.insert(all.end(), offsets.after.begin(), offsets.after.end());
    ASSERT_FALSE(all.empty());
    const auto [least, most] = std::minmax_element(all.begin(), all.end());
    const auto mean = [](const std::vector<double> &values) {
        double sum = 0;
        for (double value : values)
            sum += value;
        return values.empty() ? 0.0 : sum / double(values.size());
    };
    EXPECT_LE(*most - *least, 0.070)
        << "click minus flash ranges from " << *least << " s to " << *most << " s; mean "
        << mean(offsets.before) << " s before the pause, " << mean(offsets.after) << " s after";
    std::cout << "[ sync     ] " << flashes.size() << " flashes, " << clickTimes.size()
              << " clicks; click minus flash " << *least << " .. " << *most << " s, mean "
              << mean(offsets.before) << " s before the pause, " << mean(offsets.after)
              << " s after\n";
}
