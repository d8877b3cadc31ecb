#include "support/ScriptedFrames.h"

#include <atomic>
#include <mutex>
#include <utility>

struct ScriptedFrames::State
{
    // Recursive: a handler may stop its stream while a frame is being delivered.
    mutable std::recursive_mutex mutex;
    const void *current = nullptr; // the running stream
    ScreenFrameStream::SampleHandler samples;
    ScreenFrameStream::ErrorHandler errors;
    int starts = 0;
    int stops = 0;
    int delivered = 0;
    std::optional<FrameStreamTarget> target;
    FrameStreamConfiguration configuration;
    std::optional<ScreenCaptureError> startFailure;
    std::atomic<bool> stopPlaying = false;
};

namespace {

class ScriptedStream final : public ScreenFrameStream
{
public:
    explicit ScriptedStream(std::shared_ptr<ScriptedFrames::State> state)
        : m_state(std::move(state))
    {
    }
    ~ScriptedStream() override { stop(); }

    void start(SampleHandler samples, ErrorHandler errors) override
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->startFailure)
            throw *m_state->startFailure;
        m_state->current = this;
        m_started = true;
        m_state->samples = std::move(samples);
        m_state->errors = std::move(errors);
        ++m_state->starts;
    }

    void stop() override
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->current == this)
            m_state->current = nullptr;
        // Counted also after the stream failed: the recorder still owes it a stop.
        if (std::exchange(m_started, false))
            ++m_state->stops;
    }

private:
    std::shared_ptr<ScriptedFrames::State> m_state;
    bool m_started = false;
};

} // namespace

ScriptedFrames::ScriptedFrames() : m_state(std::make_shared<State>()) {}

ScriptedFrames::~ScriptedFrames()
{
    m_state->stopPlaying = true;
    if (m_player.joinable())
        m_player.join();
}

std::unique_ptr<ScreenFrameStream>
ScriptedFrames::makeStream(const FrameStreamTarget &target,
                           const FrameStreamConfiguration &configuration)
{
    if (streamFailure)
        throw *streamFailure;
    std::lock_guard lock(m_state->mutex);
    m_state->target = target;
    m_state->configuration = configuration;
    m_state->startFailure = startFailure;
    return std::make_unique<ScriptedStream>(m_state);
}

bool ScriptedFrames::push(ScreenFrame frame)
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->current)
        return false;
    ++m_state->delivered;
    // A copy: the handler may stop the stream, which drops the stored one.
    const auto samples = m_state->samples;
    samples(std::move(frame));
    return true;
}

bool ScriptedFrames::fail(const QString &message)
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->current)
        return false;
    const auto errors = m_state->errors;
    m_state->current = nullptr; // ended by itself: nothing more comes
    errors(message);
    return true;
}

void ScriptedFrames::play(Script script)
{
    waitUntilPlayed();
    m_state->stopPlaying = false;
    m_player = std::thread([this, script = std::move(script)] {
        using namespace std::chrono;
        const nanoseconds interval(1'000'000'000LL / std::max(1, script.framesPerSecond));
        const auto first = steady_clock::now();
        for (int i = 0; i < script.count && !m_state->stopPlaying; ++i) {
            const auto due = first + i * interval;
            if (script.paced)
                std::this_thread::sleep_until(due);
            ScreenFrame frame;
            frame.image =
                script.picture ? script.picture(i) : solid(QSize(64, 48), Qt::gray, {}).image;
            frame.time = due.time_since_epoch();
            frame.duration = interval;
            if (!push(std::move(frame)))
                return;
        }
    });
}

void ScriptedFrames::waitUntilPlayed()
{
    if (m_player.joinable())
        m_player.join();
}

bool ScriptedFrames::running() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->current != nullptr;
}

int ScriptedFrames::starts() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->starts;
}

int ScriptedFrames::stops() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->stops;
}

int ScriptedFrames::delivered() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->delivered;
}

std::optional<FrameStreamTarget> ScriptedFrames::lastTarget() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->target;
}

FrameStreamConfiguration ScriptedFrames::lastConfiguration() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->configuration;
}

ScreenFrame ScriptedFrames::solid(QSize size, QColor color, std::chrono::nanoseconds time,
                                  std::chrono::nanoseconds duration)
{
    ScreenFrame frame;
    frame.image = QImage(size, QImage::Format_ARGB32);
    frame.image.fill(color);
    frame.time = time;
    frame.duration = duration;
    return frame;
}
