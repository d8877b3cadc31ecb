#include "platform/AudioTimeline.h"

AudioTimeline::Duration AudioTimeline::stamp(Duration estimate, Duration duration)
{
    Duration time = estimate;
    if (m_hasPrevious) {
        const Duration followOn = m_previous + m_previousDuration;
        const Duration drift = estimate > followOn ? estimate - followOn : followOn - estimate;
        if (m_continues && drift <= m_tolerance)
            time = followOn;
        if (time <= m_previous)
            time = m_previous + Duration(1);
    }
    m_hasPrevious = true;
    m_continues = true;
    m_previous = time;
    m_previousDuration = duration;
    return time;
}
