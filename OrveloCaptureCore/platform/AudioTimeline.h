#pragma once

#include <chrono>

// Stamps the consecutive buffers of one sound stream on the monotonic clock. The time
// the server's latency gives for a buffer's first sample wobbles by a few milliseconds
// from buffer to buffer; a buffer whose estimate lies within `tolerance` of where the
// previous one ended follows on from it exactly, so a track has no jitter. A larger
// difference (samples lost to an overrun, clocks drifting apart, another source) starts
// again from the estimate. Times always increase.
class AudioTimeline
{
public:
    using Duration = std::chrono::nanoseconds;

    explicit AudioTimeline(Duration tolerance = std::chrono::milliseconds(20))
        : m_tolerance(tolerance)
    {
    }

    Duration stamp(Duration estimate, Duration duration);
    // The next buffer does not continue the previous one (the source changed); its
    // time is its estimate, still later than every time given so far.
    void breakContinuity() { m_continues = false; }
    // Forgets everything: a new recording.
    void reset() { *this = AudioTimeline(m_tolerance); }

private:
    Duration m_tolerance;
    bool m_hasPrevious = false;
    bool m_continues = false;
    Duration m_previous{};
    Duration m_previousDuration{};
};
