// What the recorder writes for a sequence of samples and control events, through a fake
// writer that records (track, shifted time): pause accounting, ordering, mutes, the
// session start, the microphone level and the webcam stamp.

#include "recording/VideoSamplePipeline.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <variant>
#include <vector>

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

namespace {

enum class Written { Session, Video, SystemAudio, Microphone };

struct Entry
{
    Written what;
    nanoseconds time;
    bool operator==(const Entry &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Entry &entry)
{
    static const char *const names[] = {"session", "video", "system", "mic"};
    return out << names[int(entry.what)] << '@' << entry.time.count() / 1e6 << "ms";
}

class FakeWriter : public MediaSampleWriter
{
public:
    void beginSession(nanoseconds start) override { entries.push_back({Written::Session, start}); }
    bool isReadyForMore(MediaTrack track) const override { return ready[int(track)]; }
    void appendVideo(const QImage &frame, nanoseconds time) override
    {
        entries.push_back({Written::Video, time});
        lastFrame = frame.copy();
    }
    void appendAudio(MediaTrack track, const AudioBuffer &, nanoseconds time) override
    {
        entries.push_back(
            {track == MediaTrack::Microphone ? Written::Microphone : Written::SystemAudio, time});
    }
    bool finish() override { return true; }
    void discard() override {}

    std::vector<Entry> entries;
    bool ready[3] = {true, true, true};
    QImage lastFrame;
};

// A buffer of `ms` milliseconds at 1 kHz mono, every sample at `amplitude`.
AudioBuffer audio(double atMs, int ms = 20, float amplitude = 0.5f)
{
    AudioBuffer buffer;
    buffer.channels = 1;
    buffer.sampleRate = 1000;
    buffer.time = nanoseconds(qint64(atMs * 1e6));
    buffer.data.resize(ms * 4);
    for (int i = 0; i < ms; ++i)
        std::memcpy(buffer.data.data() + i * 4, &amplitude, 4);
    return buffer;
}

QImage plainFrame()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(90, 90, 90));
    return image;
}

ScreenFrame frame(double atMs, double durationMs = 1000.0 / 30, bool withImage = true)
{
    return {withImage ? plainFrame() : QImage(), nanoseconds(qint64(atMs * 1e6)),
            nanoseconds(qint64(durationMs * 1e6))};
}

// Events of a row.
// clang-format off
struct V { double at; double duration = 1000.0 / 30; bool image = true; };
struct Mic { double at; int ms = 20; };
struct Sys { double at; int ms = 20; };
struct Pause {};
struct Resume {};
struct MuteMic { bool muted; };
struct MuteSys { bool muted; };
struct Accepting { bool on; };
struct Ready { MediaTrack track; bool ready; };
// clang-format on
using Event = std::variant<V, Mic, Sys, Pause, Resume, MuteMic, MuteSys, Accepting, Ready>;

Entry at(Written what, double ms)
{
    return {what, nanoseconds(qint64(ms * 1e6))};
}
Entry atNs(Written what, qint64 ns)
{
    return {what, nanoseconds(ns)};
}

struct Row
{
    const char *name;
    std::vector<Event> events;
    std::vector<Entry> written;
    std::vector<float> levels = {};
};

void play(VideoSamplePipeline &pipeline, FakeWriter &writer, const Event &event)
{
    std::visit(
        [&](const auto &e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, V>)
                pipeline.handleScreen(frame(e.at, e.duration, e.image));
            else if constexpr (std::is_same_v<T, Mic>)
                pipeline.handleAudio(MediaTrack::Microphone, audio(e.at, e.ms));
            else if constexpr (std::is_same_v<T, Sys>)
                pipeline.handleAudio(MediaTrack::SystemAudio, audio(e.at, e.ms));
            else if constexpr (std::is_same_v<T, Pause>)
                pipeline.pause();
            else if constexpr (std::is_same_v<T, Resume>)
                pipeline.resume();
            else if constexpr (std::is_same_v<T, MuteMic>)
                pipeline.setMicMuted(e.muted);
            else if constexpr (std::is_same_v<T, MuteSys>)
                pipeline.setSystemAudioMuted(e.muted);
            else if constexpr (std::is_same_v<T, Accepting>)
                pipeline.setAccepting(e.on);
            else if constexpr (std::is_same_v<T, Ready>)
                writer.ready[int(e.track)] = e.ready;
        },
        event);
}

using W = Written;

TEST(VideoSamplePipeline, WritesEachSampleAtItsShiftedTime)
{
    const qint64 sixtieth = 1'000'000'000LL / 60;
    const std::vector<Row> rows = {
        {"the session starts at the first accepted sample of any type",
         {Sys{500}, V{510}, Mic{520}},
         {at(W::Session, 500), at(W::SystemAudio, 500), at(W::Video, 510), at(W::Microphone, 520)}},
        {"samples before start or after stop are dropped and start nothing",
         {Accepting{false}, V{100}, Mic{110}, Accepting{true}, V{200}, Accepting{false}, Sys{300}},
         {at(W::Session, 200), at(W::Video, 200)}},
        {"a frame without a picture starts the session but writes nothing",
         {V{100, 33, false}, V{133}},
         {at(W::Session, 100), at(W::Video, 133)}},
        {"pause and resume before any sample add no offset",
         {Pause{}, V{100}, Resume{}, V{900}, V{933}},
         {at(W::Session, 900), at(W::Video, 900), at(W::Video, 933)}},
        {"samples while paused are dropped; the gap after resume is left out",
         {V{1000, 40}, Pause{}, V{1500}, Sys{1600}, Resume{}, V{3040, 40}, Sys{3050}},
         {at(W::Session, 1000), at(W::Video, 1000), at(W::Video, 1040), at(W::SystemAudio, 1050)}},
        {"the resumed audio buffer measures the gap from the latest sample of any type",
         {V{1000}, Mic{1100, 20}, Pause{}, Resume{}, Mic{3000, 20}, V{3010}},
         {at(W::Session, 1000), at(W::Video, 1000), at(W::Microphone, 1100),
          at(W::Microphone, 1120), at(W::Video, 1130)}},
        {"a gap of zero or less leaves the offset",
         {V{1000, 40}, Pause{}, Resume{}, V{1030, 40}, Pause{}, Resume{}, V{1070, 40}},
         {at(W::Session, 1000), at(W::Video, 1000), at(W::Video, 1030), at(W::Video, 1070)}},
        {"a frame without a usable duration counts a sixtieth of a second",
         {V{1000}, Pause{}, Resume{}, V{2000, 0}, Pause{}, Resume{}, V{3000, -5}},
         {at(W::Session, 1000), at(W::Video, 1000), atNs(W::Video, 1'000'000'000 + sixtieth),
          atNs(W::Video, 1'000'000'000 + 2 * sixtieth)}},
        {"pauses add up",
         {V{0, 10}, Pause{}, Resume{}, V{1010, 10}, Pause{}, Resume{}, V{3020, 10}, Mic{3030}},
         {at(W::Session, 0), at(W::Video, 0), at(W::Video, 10), at(W::Video, 20),
          at(W::Microphone, 30)}},
        {"audio buffers not later than the last of their track are dropped",
         {Mic{1000}, Mic{1000}, Mic{990}, Mic{1020}, Sys{1000}, Sys{999}, Sys{1001}},
         {at(W::Session, 1000), at(W::Microphone, 1000), at(W::Microphone, 1020),
          at(W::SystemAudio, 1000), at(W::SystemAudio, 1001)}},
        {"each audio source is muted on its own; muted buffers leave no trace",
         {MuteMic{true}, Mic{100}, Sys{100}, MuteMic{false}, MuteSys{true}, Mic{120}, Sys{120},
          MuteSys{false}, Sys{140}},
         {at(W::Session, 100), at(W::SystemAudio, 100), at(W::Microphone, 120),
          at(W::SystemAudio, 140)}},
        {"a track that is not ready drops its sample",
         {Ready{MediaTrack::Video, false}, V{100}, Mic{110}, Ready{MediaTrack::Video, true},
          Ready{MediaTrack::Microphone, false}, V{133}, Mic{130},
          Ready{MediaTrack::Microphone, true}, Mic{150}},
         {at(W::Session, 100), at(W::Microphone, 110), at(W::Video, 133), at(W::Microphone, 150)}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeWriter writer;
        VideoSamplePipeline pipeline(&writer);
        pipeline.setAccepting(true);
        for (const Event &event : row.events)
            play(pipeline, writer, event);
        EXPECT_EQ(writer.entries, row.written);
    }
}

TEST(VideoSamplePipeline, ReportsEveryFourthMicrophoneLevelAndZeroWhileMuted)
{
    FakeWriter writer;
    VideoSamplePipeline pipeline(&writer);
    std::vector<float> levels;
    pipeline.setMicLevelHandler([&](float level) { levels.push_back(level); });
    pipeline.setAccepting(true);

    double t = 0;
    auto feed = [&](int count, float amplitude) {
        for (int i = 0; i < count; ++i, t += 20)
            pipeline.handleAudio(MediaTrack::Microphone, audio(t, 20, amplitude));
    };
    feed(4, 0.5f);
    pipeline.setMicMuted(true);
    feed(8, 0.5f);
    pipeline.pause();
    feed(8, 0.5f); // paused: neither written nor measured
    pipeline.resume();
    pipeline.setMicMuted(false);
    feed(4, 0.25f);

    ASSERT_EQ(levels.size(), 4u);
    EXPECT_NEAR(levels[0], 0.5f, 1e-6);
    EXPECT_EQ(levels[1], 0.0f);
    EXPECT_EQ(levels[2], 0.0f);
    EXPECT_NEAR(levels[3], 0.25f, 1e-6);
    // Only the unmuted buffers were written: four before the mute, four after it.
    int written = 0;
    for (const Entry &entry : writer.entries)
        written += entry.what == Written::Microphone;
    EXPECT_EQ(written, 8);
}

TEST(VideoSamplePipeline, StampsTheCameraOnlyWithATargetAndAPicture)
{
    const QColor screen(90, 90, 90);
    QImage cameraImage(32, 32, QImage::Format_RGB32);
    cameraImage.fill(QColor(20, 200, 40));
    const auto camera = [cameraImage] { return cameraImage; };
    const auto noPicture = [] { return QImage(); };
    const QRectF quarter(0.5, 0.5, 0.5, 0.5);
    // The disc's centre in a 64 × 48 frame for the rectangle above.
    const QPoint centre(48, 36);

    struct CameraRow
    {
        const char *name;
        std::function<void(VideoSamplePipeline &)> setUp;
        bool stamped;
    };
    const std::vector<CameraRow> rows = {
        {"no camera", [](auto &) {}, false},
        {"attached at a rectangle", [&](auto &p) { p.attachCamera(camera, quarter); }, true},
        {"attached at the zero rectangle", [&](auto &p) { p.attachCamera(camera, QRectF()); },
         false},
        {"a provider with no picture", [&](auto &p) { p.attachCamera(noPicture, quarter); }, false},
        {"an empty provider", [&](auto &p) { p.attachCamera(nullptr, quarter); }, false},
        {"moved to a rectangle later",
         [&](auto &p) {
             p.attachCamera(camera, QRectF());
             p.setCameraTargetRect(quarter);
         },
         true},
        {"detached",
         [&](auto &p) {
             p.attachCamera(camera, quarter);
             p.detachCamera();
         },
         false},
    };
    for (const CameraRow &row : rows) {
        SCOPED_TRACE(row.name);
        FakeWriter writer;
        VideoSamplePipeline pipeline(&writer);
        pipeline.setAccepting(true);
        row.setUp(pipeline);
        pipeline.handleScreen(frame(100));
        ASSERT_FALSE(writer.lastFrame.isNull());
        EXPECT_EQ(QColor(writer.lastFrame.pixel(centre)),
                  row.stamped ? QColor(20, 200, 40) : screen);
        EXPECT_EQ(QColor(writer.lastFrame.pixel(2, 2)), screen);
    }
}

TEST(RmsLevel, IsTheLinearRootMeanSquareOfFloatAndSixteenBitSamples)
{
    const auto floats = [](int count, auto sample) {
        AudioBuffer buffer;
        buffer.format = AudioSampleFormat::Float32;
        buffer.data.resize(count * 4);
        for (int i = 0; i < count; ++i) {
            const float value = sample(i);
            std::memcpy(buffer.data.data() + i * 4, &value, 4);
        }
        return buffer;
    };
    const auto int16s = [](int count, auto sample) {
        AudioBuffer buffer;
        buffer.format = AudioSampleFormat::Int16;
        buffer.data.resize(count * 2);
        for (int i = 0; i < count; ++i) {
            const qint16 value = sample(i);
            std::memcpy(buffer.data.data() + i * 2, &value, 2);
        }
        return buffer;
    };
    AudioBuffer int24 = int16s(300, [](int) { return qint16(32767); });
    int24.format = AudioSampleFormat::Int24;
    AudioBuffer unknown = floats(300, [](int) { return 1.0f; });
    unknown.format = AudioSampleFormat::Unknown;

    struct RmsRow
    {
        const char *name;
        AudioBuffer buffer;
        float level;
        float tolerance;
    };
    const std::vector<RmsRow> rows = {
        {"float sine of amplitude 1",
         floats(4400, [](int i) { return float(std::sin(2 * M_PI * 441 * i / 44100.0)); }),
         float(M_SQRT1_2), 1e-4f},
        {"float silence", floats(1024, [](int) { return 0.0f; }), 0.0f, 0.0f},
        {"16-bit full-scale square",
         int16s(1024, [](int i) { return qint16(i % 64 < 32 ? -32768 : 32767); }), 1.0f, 1e-4f},
        {"16-bit half scale", int16s(1024, [](int) { return qint16(-16384); }), 0.5f, 1e-6f},
        {"24-bit", int24, 0.0f, 0.0f},
        {"no format", unknown, 0.0f, 0.0f},
        {"no samples", floats(0, [](int) { return 1.0f; }), 0.0f, 0.0f},
    };
    for (const RmsRow &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(rmsLevel(row.buffer), row.level, row.tolerance);
    }
}

} // namespace
