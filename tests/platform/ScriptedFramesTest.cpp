// The scripted frame stream that recorder tests drive: it must keep the running-source
// contract the real streams keep, or recorder tests would pass against a friendlier
// source than the screen.

#include "support/FakeScreenCapture.h"

#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Seen
{
    std::mutex mutex;
    std::vector<ScreenFrame> frames;
    QStringList errors;

    ScreenFrameStream::SampleHandler sampleHandler()
    {
        return [this](ScreenFrame frame) {
            std::lock_guard lock(mutex);
            frames.push_back(std::move(frame));
        };
    }
    ScreenFrameStream::ErrorHandler errorHandler()
    {
        return [this](const QString &message) {
            std::lock_guard lock(mutex);
            errors << message;
        };
    }
};

FrameStreamTarget regionTarget()
{
    FrameStreamTarget target;
    target.kind = FrameStreamTarget::Kind::Region;
    target.region = QRect(10, 20, 300, 200);
    return target;
}

} // namespace

TEST(ScriptedFramesTest, DeliversOnlyBetweenStartAndStopAndEndsOnceOnFailure)
{
    FakeScreenCapture screen;
    FrameStreamConfiguration configuration;
    configuration.framesPerSecond = 10;
    auto stream = screen.frameStream(regionTarget(), configuration);
    EXPECT_EQ(screen.frames.lastTarget()->region, QRect(10, 20, 300, 200));
    EXPECT_EQ(screen.frames.lastConfiguration().framesPerSecond, 10);

    Seen seen;
    EXPECT_FALSE(screen.frames.push(ScriptedFrames::solid(QSize(4, 4), Qt::red, 1ms)));
    stream->start(seen.sampleHandler(), seen.errorHandler());
    EXPECT_TRUE(screen.frames.push(ScriptedFrames::solid(QSize(4, 4), Qt::red, 2ms)));
    EXPECT_TRUE(screen.frames.fail(QStringLiteral("gone")));
    EXPECT_FALSE(screen.frames.push(ScriptedFrames::solid(QSize(4, 4), Qt::red, 3ms)));
    EXPECT_FALSE(screen.frames.fail(QStringLiteral("again")));
    stream->stop();
    ASSERT_EQ(seen.frames.size(), 1u);
    EXPECT_EQ(seen.frames.front().time, 2ms);
    EXPECT_EQ(seen.errors, QStringList{QStringLiteral("gone")});

    // A handler may stop its own stream while a frame is delivered.
    auto again = screen.frameStream(regionTarget(), configuration);
    int calls = 0;
    again->start(
        [&](ScreenFrame) {
            ++calls;
            again->stop();
        },
        [](const QString &) {});
    EXPECT_TRUE(screen.frames.push(ScriptedFrames::solid(QSize(4, 4), Qt::red, 4ms)));
    EXPECT_FALSE(screen.frames.push(ScriptedFrames::solid(QSize(4, 4), Qt::red, 5ms)));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(screen.frames.starts(), 2);
    EXPECT_EQ(screen.frames.stops(), 2);
}

TEST(ScriptedFramesTest, PlaysFramesOneIntervalApartOnItsOwnThread)
{
    FakeScreenCapture screen;
    auto stream = screen.frameStream(regionTarget(), {});
    Seen seen;
    stream->start(seen.sampleHandler(), seen.errorHandler());
    const auto before = std::chrono::steady_clock::now().time_since_epoch();
    screen.frames.play({.count = 5, .framesPerSecond = 50, .paced = true, .picture = {}});
    screen.frames.waitUntilPlayed();
    stream->stop();
    ASSERT_EQ(seen.frames.size(), 5u);
    EXPECT_GE(seen.frames.front().time, before);
    for (size_t i = 1; i < seen.frames.size(); ++i) {
        EXPECT_EQ(seen.frames[i].time - seen.frames[i - 1].time, 20ms);
        EXPECT_EQ(seen.frames[i].duration, 20ms);
    }
    EXPECT_LE(std::chrono::steady_clock::now().time_since_epoch() - before, 2s);
    EXPECT_GE(std::chrono::steady_clock::now().time_since_epoch() - before, 80ms);

    // Failures the test asks for.
    screen.frames.streamFailure =
        ScreenCaptureError(ScreenCaptureError::Kind::Unavailable, QStringLiteral("no"));
    EXPECT_THROW(screen.frameStream(regionTarget(), {}), ScreenCaptureError);
    screen.frames.streamFailure.reset();
    screen.frames.startFailure =
        ScreenCaptureError(ScreenCaptureError::Kind::Failed, QStringLiteral("no"));
    auto failing = screen.frameStream(regionTarget(), {});
    EXPECT_THROW(failing->start(seen.sampleHandler(), seen.errorHandler()), ScreenCaptureError);
    EXPECT_FALSE(screen.frames.running());
}
