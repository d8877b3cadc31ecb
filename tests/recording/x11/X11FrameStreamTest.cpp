// The X11 frame stream on the test session's display: its rate, clock and buffers, what
// each kind of target shows (windows whose pictures the X server paints itself), the
// pointer, a recorder that falls behind, and sources that end.

#include "platform/X11FrameStream.h"

#include "platform/ScreenCapture.h"
#include "support/ServedTools.h"
#include "support/ToolRun.h"
#include "support/TwoApplicationsDesktop.h"
#include "support/Utf8.h"
#include "support/X11TestDesktop.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <QGuiApplication>
#include <QProcess>
#include <QTest>

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

// What a running stream delivered, in order, as seen by its handlers.
class Collector
{
public:
    struct Event
    {
        std::chrono::nanoseconds time{};
        std::chrono::nanoseconds duration{};
        const uchar *buffer = nullptr;
        QImage image; // a copy, when kept
        std::optional<QString> error;
    };

    bool keepCopies = false;
    // Frames kept as delivered (their buffers stay in use).
    bool holdFrames = false;
    // Called on the stream's thread before a frame is recorded.
    std::function<void()> onFrame;

    ScreenFrameStream::SampleHandler frames()
    {
        return [this](ScreenFrame frame) {
            if (onFrame)
                onFrame();
            Event event{frame.time, frame.duration, frame.image.constBits(),
                        keepCopies ? frame.image.copy() : QImage(), std::nullopt};
            std::lock_guard lock(m_mutex);
            if (holdFrames)
                m_held.append(frame.image);
            m_events.push_back(std::move(event));
            m_changed.notify_all();
        };
    }

    ScreenFrameStream::ErrorHandler errors()
    {
        return [this](const QString &message) {
            std::lock_guard lock(m_mutex);
            m_events.push_back(Event{{}, {}, nullptr, {}, message});
            m_changed.notify_all();
        };
    }

    // Waits until `done` holds for what was delivered; false after `timeout`.
    bool waitFor(const std::function<bool(const std::vector<Event> &)> &done,
                 std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return done(m_events); });
    }

    std::vector<Event> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    std::vector<Event> frameEvents()
    {
        std::vector<Event> frames;
        for (const Event &e : events()) {
            if (!e.error)
                frames.push_back(e);
        }
        return frames;
    }

    QStringList errorMessages()
    {
        QStringList messages;
        for (const Event &e : events()) {
            if (e.error)
                messages << *e.error;
        }
        return messages;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    QList<QImage> m_held;
};

bool gotFrames(const std::vector<Collector::Event> &events, size_t count)
{
    return size_t(std::count_if(events.begin(), events.end(),
                                [](const auto &e) { return !e.error; })) >= count;
}

bool gotError(const std::vector<Collector::Event> &events)
{
    return std::any_of(events.begin(), events.end(),
                       [](const auto &e) { return e.error.has_value(); });
}

// Pixels where `actual` differs from `expected` in colour, with the first one; frames
// must also be opaque.
QString difference(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    int count = 0;
    QString first;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            if ((a & 0xffffff) != (expected.pixel(x, y) & 0xffffff) || qAlpha(a) != 255) {
                if (count++ == 0)
                    first = QStringLiteral("(%1,%2) is %3, expected %4")
                                .arg(x)
                                .arg(y)
                                .arg(a, 8, 16)
                                .arg(expected.pixel(x, y), 8, 16);
            }
        }
    }
    return count ? QStringLiteral("%1 pixels differ, first %2").arg(count).arg(first) : QString();
}

class X11FrameStreamTest : public ::testing::Test, protected TwoApplicationsDesktop
{
protected:
    void SetUp() override
    {
        if (!setUpDesktop())
            GTEST_SKIP() << "needs the test session's X display";
    }

    void TearDown() override { tearDownDesktop(); }

    X11TestDesktop::Window open(const QImage &picture, QPoint at, QProcess &owner,
                                const QString &app)
    {
        return openWindow(picture, at, owner, app, app + s(" window"));
    }

    ScreenDisplay primary() { return screen->shareableContent(false, true).displays.first(); }

    static FrameStreamConfiguration config(int fps, bool cursor = false, int depth = 6)
    {
        FrameStreamConfiguration c;
        c.framesPerSecond = fps;
        c.showsCursor = cursor;
        c.queueDepth = depth;
        return c;
    }

    // The first frame of a stream of `target`, detached from the stream's buffers.
    QImage firstFrame(const FrameStreamTarget &target, bool cursor = false)
    {
        auto stream = screen->frameStream(target, config(15, cursor));
        Collector collector;
        collector.keepCopies = true;
        stream->start(collector.frames(), collector.errors());
        const bool got = collector.waitFor([](const auto &e) { return gotFrames(e, 1); });
        stream->stop();
        EXPECT_TRUE(got) << "no frame";
        EXPECT_TRUE(collector.errorMessages().isEmpty())
            << qPrintable(collector.errorMessages().join(u'\n'));
        const auto frames = collector.frameEvents();
        return frames.empty() ? QImage() : frames.front().image;
    }

    static FrameStreamTarget region(const QRect &area)
    {
        FrameStreamTarget target;
        target.kind = FrameStreamTarget::Kind::Region;
        target.region = area;
        return target;
    }
};

} // namespace

TEST_F(X11FrameStreamTest, GrabsAtMostTheConfiguredRateStampedOnTheMonotonicClock)
{
    FrameStreamTarget target;
    target.display = primary();
    auto stream = screen->frameStream(target, config(10));
    Collector collector;
    const auto before = SteadyClock::now().time_since_epoch();
    stream->start(collector.frames(), collector.errors());
    std::this_thread::sleep_for(1s);
    stream->stop();
    const auto after = SteadyClock::now().time_since_epoch();
    const size_t afterStop = collector.events().size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(collector.events().size(), afterStop) << "delivered after stop() returned";

    const auto frames = collector.frameEvents();
    EXPECT_GE(frames.size(), 8u);
    EXPECT_LE(frames.size(), 11u);
    EXPECT_TRUE(collector.errorMessages().isEmpty());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(frames[i].time, before);
        EXPECT_LE(frames[i].time, after);
        EXPECT_EQ(frames[i].duration, 100ms);
        // A grab that wakes late brings the next one closer, but never two in one
        // period; the mean below holds the rate.
        if (i > 0) {
            EXPECT_GE(frames[i].time - frames[i - 1].time, 50ms);
        }
    }
    ASSERT_GE(frames.size(), 2u);
    EXPECT_GE((frames.back().time - frames.front().time) / (frames.size() - 1), 99ms);
}

TEST_F(X11FrameStreamTest, ReusesAFewBuffersHoweverManyFramesItDelivers)
{
    struct Row
    {
        const char *name;
        bool recorderKeepsFrames;
    };
    const Row rows[] = {{"frames dropped at once", false}, {"frames all kept", true}};
    FrameStreamTarget target;
    target.display = primary();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto stream = screen->frameStream(target, config(60, true, 6));
        Collector collector;
        collector.holdFrames = row.recorderKeepsFrames;
        stream->start(collector.frames(), collector.errors());
        std::this_thread::sleep_for(1500ms);
        stream->stop();
        std::set<const uchar *> buffers;
        for (const auto &frame : collector.frameEvents())
            buffers.insert(frame.buffer);
        // The queue, one frame with the recorder and one being grabbed: never more.
        EXPECT_LE(buffers.size(), 9u);
        if (row.recorderKeepsFrames) {
            EXPECT_EQ(collector.frameEvents().size(), buffers.size())
                << "a kept buffer was written again";
        } else {
            EXPECT_GE(collector.frameEvents().size(), 40u);
        }
    }
}

TEST_F(X11FrameStreamTest, RegionShowsExactlyTheWindowPixelsItCovers)
{
    const auto w = open(X11TestDesktop::pattern(QSize(240, 160), 21), QPoint(120, 140), appA,
                        s("OrveloPatternA"));
    const QImage frame = firstFrame(region(w.frame.adjusted(30, 20, -50, -40)));
    EXPECT_EQ(frame.format(), QImage::Format_ARGB32);
    EXPECT_EQ(difference(frame, w.picture.copy(QRect(30, 20, 160, 100))), QString());
}

TEST_F(X11FrameStreamTest, WindowTargetShowsTheWholeWindowUnderAnotherWhenContentsAreKept)
{
    desktop->startCompositing();
    const auto hidden = open(X11TestDesktop::pattern(QSize(220, 150), 22), QPoint(500, 260), appA,
                             s("OrveloPatternA"));
    const auto cover =
        open(X11TestDesktop::pattern(QSize(160, 160), 23),
             QPoint(hidden.frame.x() + 110, hidden.frame.y() - 20), appB, s("OrveloPatternB"));
    ASSERT_TRUE(cover.frame.intersects(hidden.frame));
    FrameStreamTarget target;
    target.kind = FrameStreamTarget::Kind::Window;
    target.window = listed(hidden);
    const QImage frame = firstFrame(target);
    desktop->stopCompositing();
    EXPECT_EQ(difference(frame, hidden.picture), QString());
}

TEST_F(X11FrameStreamTest, ApplicationTargetPaintsEverythingElseBlack)
{
    const auto own = open(X11TestDesktop::pattern(QSize(240, 160), 24), QPoint(100, 420), appA,
                          s("OrveloPatternA"));
    const auto foreign =
        open(X11TestDesktop::pattern(QSize(100, 80), 25),
             QPoint(own.frame.x() + 180, own.frame.y() + 100), appB, s("OrveloPatternB"));
    FrameStreamTarget target;
    target.kind = FrameStreamTarget::Kind::Application;
    target.display = primary();
    target.processID = appA.processId();
    const QImage frame = firstFrame(target);
    ASSERT_EQ(frame.size(), target.display.frame.size());

    const QRect covered = listed(foreign).outerFrame;
    int ownWrong = 0;
    int coverShown = 0;
    for (int y = own.frame.top(); y <= own.frame.bottom(); ++y) {
        for (int x = own.frame.left(); x <= own.frame.right(); ++x) {
            const QRgb got = frame.pixel(QPoint(x, y) - target.display.frame.topLeft());
            if (covered.contains(x, y))
                coverShown += got != 0xff000000u;
            else
                ownWrong += (got & 0xffffff) !=
                            (own.picture.pixel(x - own.frame.x(), y - own.frame.y()) & 0xffffff);
        }
    }
    EXPECT_EQ(ownWrong, 0);
    EXPECT_EQ(coverShown, 0) << "the other application's window shows";
    // The foreign window's part beside the own window, and the bare desktop, are black too.
    const QPoint outside = covered.bottomRight() + QPoint(-2, -2);
    ASSERT_FALSE(own.frame.contains(outside));
    const QPoint origin = target.display.frame.topLeft();
    EXPECT_EQ(frame.pixel(outside - origin), 0xff000000u);
    EXPECT_EQ(frame.pixel(own.frame.bottomRight() + QPoint(80, 80) - origin), 0xff000000u);
}

// The real window listing, counted.
class CountingWindows final : public ScreenCapture
{
public:
    explicit CountingWindows(std::shared_ptr<ScreenCapture> real) : m_real(std::move(real)) {}
    std::atomic<int> listings{0};

    ShareableContent shareableContent(bool excludeDesktop, bool onScreenOnly) override
    {
        ++listings;
        return m_real->shareableContent(excludeDesktop, onScreenOnly);
    }
    QImage captureDisplay(const ScreenDisplay &d, bool cursor) override
    {
        return m_real->captureDisplay(d, cursor);
    }
    QImage captureWindow(const ScreenWindow &w) override { return m_real->captureWindow(w); }
    QImage captureApplication(const ScreenDisplay &d, qint64 pid) override
    {
        return m_real->captureApplication(d, pid);
    }
    std::optional<QPoint> pointerPosition() override { return m_real->pointerPosition(); }
    bool keepsHiddenWindowContents() override { return m_real->keepsHiddenWindowContents(); }

private:
    std::shared_ptr<ScreenCapture> m_real;
};

TEST_F(X11FrameStreamTest, ApplicationTargetListsWindowsOnlyWhenTheyChange)
{
    const auto own = open(X11TestDesktop::pattern(QSize(240, 160), 26), QPoint(120, 400), appA,
                          s("OrveloPatternA"));
    const auto foreign =
        open(X11TestDesktop::pattern(QSize(100, 80), 27),
             QPoint(own.frame.x() + 60, own.frame.y() + 40), appB, s("OrveloPatternB"));
    const QRect covered = listed(foreign).outerFrame;
    FrameStreamTarget target;
    target.kind = FrameStreamTarget::Kind::Application;
    target.display = primary();
    target.processID = appA.processId();
    auto windows = std::make_shared<CountingWindows>(screen);
    auto stream = makeX11FrameStream(qgetenv("DISPLAY"), target, config(30), windows);
    Collector collector;
    collector.keepCopies = true;
    stream->start(collector.frames(), collector.errors());
    ASSERT_TRUE(collector.waitFor([](const auto &e) { return gotFrames(e, 20); }));
    // Twenty frames of still windows: the first listing and at most the once-a-second one.
    EXPECT_LE(windows->listings.load(), 2);

    // Where the other window stood, the own window shows soon after it goes.
    const QPoint probe = covered.center();
    ASSERT_TRUE(own.frame.contains(probe));
    const QRgb expected = own.picture.pixel(probe - own.frame.topLeft()) & 0xffffff;
    const QPoint origin = target.display.frame.topLeft();
    desktop->close(foreign);
    const auto closed = std::chrono::steady_clock::now();
    const bool shown = collector.waitFor([&](const auto &events) {
        return !events.empty() && !events.back().image.isNull() &&
               (events.back().image.pixel(probe - origin) & 0xffffff) == expected;
    });
    const auto after = std::chrono::steady_clock::now() - closed;
    stream->stop();
    ASSERT_TRUE(shown);
    EXPECT_LT(after, 600ms);
}

TEST_F(X11FrameStreamTest, DeliversFramesScaledToTheConfiguredSize)
{
    QImage flat(QSize(320, 200), QImage::Format_RGB32);
    flat.fill(QColor(200, 60, 30));
    const auto window = open(flat, QPoint(160, 140), appA, s("OrveloFlat"));
    FrameStreamTarget target;
    target.kind = FrameStreamTarget::Kind::Region;
    target.region = window.frame;
    FrameStreamConfiguration configuration = config(15);
    configuration.frameSize = QSize(160, 100);
    auto stream = screen->frameStream(target, configuration);
    Collector collector;
    collector.keepCopies = true;
    stream->start(collector.frames(), collector.errors());
    ASSERT_TRUE(collector.waitFor([](const auto &e) { return gotFrames(e, 2); }));
    stream->stop();
    for (const auto &event : collector.frameEvents()) {
        ASSERT_EQ(event.image.size(), QSize(160, 100));
        EXPECT_EQ(event.image.pixel(80, 50) & 0xffffff, flat.pixel(0, 0) & 0xffffff);
    }
}

TEST_F(X11FrameStreamTest, DrawsThePointerOnlyWhenAsked)
{
    QImage flat(QSize(200, 160), QImage::Format_RGB32);
    flat.fill(QColor(40, 170, 90));
    const auto w = open(flat, QPoint(300, 200), appA, s("OrveloFlat"));
    movePointer(w.frame.center());
    for (const bool cursor : {true, false}) {
        SCOPED_TRACE(cursor ? "with the pointer" : "without");
        const QImage frame = firstFrame(region(w.frame), cursor);
        ASSERT_EQ(frame.size(), flat.size());
        int notFlat = 0;
        const QRect nearPointer(QPoint(100, 80) - QPoint(32, 32), QSize(64, 64));
        for (int y = nearPointer.top(); y <= nearPointer.bottom(); ++y)
            for (int x = nearPointer.left(); x <= nearPointer.right(); ++x)
                notFlat += (frame.pixel(x, y) & 0xffffff) != (flat.pixel(x, y) & 0xffffff);
        if (cursor) {
            EXPECT_GT(notFlat, 20);
        } else {
            EXPECT_EQ(notFlat, 0);
        }
    }
    desktop->warpPointer(QPoint(1435, 895));
}

TEST_F(X11FrameStreamTest, ARecorderThatFallsBehindLosesFramesWithoutHoldingTheGrabberUp)
{
    FrameStreamTarget target;
    target.display = primary();
    const int depth = 6;
    auto stream = screen->frameStream(target, config(30, false, depth));
    Collector collector;
    std::mutex gate;
    std::unique_lock blocked(gate);
    bool first = true;
    collector.onFrame = [&] {
        if (std::exchange(first, false))
            std::lock_guard wait(gate); // held until the test lets go
    };
    stream->start(collector.frames(), collector.errors());
    std::this_thread::sleep_for(1s);
    const auto released = SteadyClock::now().time_since_epoch();
    blocked.unlock();
    std::this_thread::sleep_for(500ms);
    stream->stop();

    const auto frames = collector.frameEvents();
    const auto stampedBefore = std::count_if(
        frames.begin(), frames.end(), [&](const auto &f) { return f.time < released - 50ms; });
    // The frame in the handler and a full queue; everything grabbed meanwhile was dropped.
    EXPECT_EQ(stampedBefore, 1 + depth);
    ASSERT_GT(frames.size(), size_t(stampedBefore) + 5);
    // The grabber went on at its pace: the next frame is a fresh one.
    EXPECT_GE(frames[size_t(stampedBefore)].time, released - 50ms);
}

TEST_F(X11FrameStreamTest, AWindowClosedWhileRecordedEndsTheStreamOnce)
{
    const auto w = desktop->open(X11TestDesktop::pattern(QSize(160, 120), 26), QPoint(200, 200),
                                 s("Closing"), appA.processId(), s("OrveloPatternA"));
    FrameStreamTarget target;
    target.kind = FrameStreamTarget::Kind::Window;
    target.window = listed(w);
    auto stream = screen->frameStream(target, config(30));
    Collector collector;
    stream->start(collector.frames(), collector.errors());
    ASSERT_TRUE(collector.waitFor([](const auto &e) { return gotFrames(e, 2); }));
    desktop->close(w);
    ASSERT_TRUE(collector.waitFor(gotError));
    std::this_thread::sleep_for(300ms);
    stream->stop();
    const auto events = collector.events();
    EXPECT_EQ(collector.errorMessages(), QStringList{s("The window being recorded was closed.")});
    EXPECT_TRUE(events.back().error) << "a frame came after the error";
}

TEST_F(X11FrameStreamTest, ALostDisplayConnectionEndsTheStreamOnceWithAMessage)
{
    // A display of its own, which the test can take away; it picks a free number.
    QProcess server;
    server.start(s("Xvfb"), {s("-displayfd"), s("1"), s("-screen"), s("0"), s("320x240x24"),
                             s("-nolisten"), s("tcp")});
    ASSERT_TRUE(server.waitForStarted());
    QByteArray number;
    while (!number.endsWith('\n') && server.waitForReadyRead(5000))
        number += server.readAllStandardOutput();
    ASSERT_TRUE(number.endsWith('\n')) << "Xvfb did not start";
    const QString name = QStringLiteral(":%1").arg(QString::fromLatin1(number.trimmed()));

    const QByteArray sessionDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", name.toUtf8());
    std::shared_ptr<ScreenCapture> other;
    try {
        other = makeX11ScreenCapture();
    } catch (...) {
    }
    qputenv("DISPLAY", sessionDisplay);
    ASSERT_TRUE(other);

    FrameStreamTarget target;
    target.display = other->shareableContent(false, true).displays.first();
    auto stream = other->frameStream(target, config(20, true));
    Collector collector;
    stream->start(collector.frames(), collector.errors());
    ASSERT_TRUE(collector.waitFor([](const auto &e) { return gotFrames(e, 2); }));
    server.terminate();
    server.waitForFinished();
    ASSERT_TRUE(collector.waitFor(gotError));
    std::this_thread::sleep_for(300ms);
    stream->stop();
    EXPECT_EQ(collector.errorMessages(),
              QStringList{s("The connection to the display was lost. The recording stopped.")});
    EXPECT_TRUE(collector.events().back().error) << "a frame came after the error";
}

TEST_F(X11FrameStreamTest, AMonitorRemovedWhileRecordedEndsTheStreamOnce)
{
    const QRect whole = primary().frame;
    const QString geometry =
        QStringLiteral("%1/200x%2/200+0+0").arg(whole.width() / 2).arg(whole.height());
    runTool(s("xrandr"), {s("--setmonitor"), s("orvelo-recorded"), geometry, s("none")});
    std::optional<ScreenDisplay> monitor;
    for (const ScreenDisplay &d : screen->shareableContent(false, true).displays) {
        if (d.name == s("orvelo-recorded"))
            monitor = d;
    }
    if (!monitor) {
        runTool(s("xrandr"), {s("--delmonitor"), s("orvelo-recorded")});
        GTEST_SKIP() << "this X server keeps no monitors set by xrandr";
    }
    FrameStreamTarget target;
    target.display = *monitor;
    auto stream = screen->frameStream(target, config(20));
    Collector collector;
    stream->start(collector.frames(), collector.errors());
    const bool framed = collector.waitFor([](const auto &e) { return gotFrames(e, 2); });
    runTool(s("xrandr"), {s("--delmonitor"), s("orvelo-recorded")});
    ASSERT_TRUE(framed);
    ASSERT_TRUE(collector.waitFor(gotError));
    std::this_thread::sleep_for(300ms);
    stream->stop();
    EXPECT_EQ(collector.errorMessages(),
              QStringList{s("The display being recorded was disconnected.")});
    EXPECT_TRUE(collector.events().back().error) << "a frame came after the error";
}
