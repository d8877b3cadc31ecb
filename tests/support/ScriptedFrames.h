#pragma once

#include "platform/ScreenCapture.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <QColor>
#include <QSize>

// The frames of a fake screen, handed to whoever runs its frame stream as the real one
// would: pushed by the test one at a time on the pushing thread, or played on a thread
// of their own at a steady rate. One stream runs at a time; the latest started one gets
// the frames. Nothing is delivered before start() or after stop() has returned.
class ScriptedFrames
{
public:
    struct Script
    {
        int count = 10;
        int framesPerSecond = 30;
        // Sleep the interval between frames; otherwise deliver as fast as taken, times
        // still one interval apart.
        bool paced = true;
        // Frame `index`'s picture; a grey image of 64 × 48 when unset.
        std::function<QImage(int index)> picture;
    };

    ScriptedFrames();
    ~ScriptedFrames();
    ScriptedFrames(const ScriptedFrames &) = delete;
    ScriptedFrames &operator=(const ScriptedFrames &) = delete;

    // Thrown by the next frameStream() (the screen cannot be streamed) or start().
    std::optional<ScreenCaptureError> streamFailure;
    std::optional<ScreenCaptureError> startFailure;

    std::unique_ptr<ScreenFrameStream> makeStream(const FrameStreamTarget &target,
                                                  const FrameStreamConfiguration &configuration);

    // Delivers `frame` to the running stream on this thread; false when none runs.
    bool push(ScreenFrame frame);
    // Ends the running stream as a lost display would: its error handler once, nothing
    // after. False when none runs.
    bool fail(const QString &message);
    // Plays `script` on a thread of its own, the first frame now, stamped on the
    // monotonic clock. Ends early when the stream stops.
    void play(Script script);
    // Waits until the played frames are all delivered (or the stream stopped).
    void waitUntilPlayed();

    bool running() const;
    int starts() const;
    // stop() calls on started streams, including one that had failed.
    int stops() const;
    int delivered() const;
    // What the last frameStream() asked for.
    std::optional<FrameStreamTarget> lastTarget() const;
    FrameStreamConfiguration lastConfiguration() const;

    // A frame of one colour.
    static ScreenFrame solid(QSize size, QColor color, std::chrono::nanoseconds time,
                             std::chrono::nanoseconds duration = {});

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::thread m_player;
};
