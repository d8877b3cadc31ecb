#include "tracking/ActivityMonitor.h"

#include "foundation/Clock.h"

#include <algorithm>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcActivityMonitor, "com.orvelo.capture.ActivityMonitor")

namespace {

constexpr quint32 leftButton = 1;

// Wheel steps come as buttons 4-7, a press and a release per step; they are never held.
bool isWheel(quint32 button)
{
    return button >= 4 && button <= 7;
}

quint32 buttonBit(quint32 button)
{
    return button >= 1 && button <= 32 ? 1u << (button - 1) : 0;
}

} // namespace

ActivityMonitor::ActivityMonitor(InputEventSource &source, Clock &clock, QObject *parent)
    : QObject(parent), m_source(source), m_clock(clock)
{
}

ActivityMonitor::~ActivityMonitor()
{
    if (m_running) {
        m_sampling.request_stop();
        m_source.unsubscribe(this);
    }
}

void ActivityMonitor::start()
{
    if (m_running) {
        // The source may have lost its display since; listening again is all it takes.
        if (!m_source.isRunning())
            m_source.start();
        return;
    }
    // A source that cannot listen has logged why.
    if (!m_source.start())
        return;
    m_source.subscribe(this);
    // Presses seen before a stop may have been released unseen.
    m_heldButtons = 0;
    m_lastCountedMotion.reset();
    m_running = true;
    m_sampling = std::stop_source();
    sampleLoop(m_sampling.get_token());
    qCInfo(lcActivityMonitor) << "Activity monitor started";
}

void ActivityMonitor::stop()
{
    if (m_running) {
        m_sampling.request_stop();
        // The source keeps listening for its other subscribers.
        m_source.unsubscribe(this);
        m_running = false;
    }
    qCInfo(lcActivityMonitor) << "Activity monitor stopped";
}

bool ActivityMonitor::isRunning() const
{
    return m_running;
}

int ActivityMonitor::sampleActivityLevel()
{
    const int level = levelFor(m_count);
    m_count = 0;
    m_level.store(level);
    return level;
}

int ActivityMonitor::levelFor(qint64 count)
{
    if (count >= expectedMaxEvents)
        return 100;
    return count <= 0 ? 0 : int(count * 100 / expectedMaxEvents);
}

void ActivityMonitor::inputEvent(const InputEvent &event)
{
    switch (event.kind) {
    case InputEvent::Kind::ButtonPress:
        if (isWheel(event.detail)) {
            ++m_count;
            return;
        }
        m_heldButtons |= buttonBit(event.detail);
        // A click counts once, by its press; the middle and further buttons do not.
        if (event.detail == leftButton || event.detail == 3)
            ++m_count;
        return;
    case InputEvent::Kind::ButtonRelease:
        m_heldButtons &= ~buttonBit(event.detail);
        return;
    case InputEvent::Kind::Motion: {
        // Moving, or dragging with the left button; a drag with only other buttons
        // held is not counted.
        const quint32 left = buttonBit(leftButton);
        if (m_heldButtons != 0 && !(m_heldButtons & left))
            return;
        // Unsigned difference: right across the wrap of the server's 32-bit clock.
        if (m_lastCountedMotion && event.time - *m_lastCountedMotion < motionSpacingMs)
            return;
        m_lastCountedMotion = event.time;
        ++m_count;
        return;
    }
    case InputEvent::Kind::KeyPress:
        // Whatever the server sends for a held key counts as it comes.
        if (!event.isModifier)
            ++m_count;
        return;
    case InputEvent::Kind::KeyRelease:
        return;
    }
}

QCoro::Task<> ActivityMonitor::sampleLoop(std::stop_token stop)
{
    for (;;) {
        const std::chrono::milliseconds period = samplePeriod;
        const std::stop_token sleepStop = stop;
        const bool elapsed = co_await m_clock.sleep(period, sleepStop);
        // Stopped or destroyed: `this` may be gone, touch nothing. A stop that arrives
        // while the wake-up is on its way still wins.
        if (!elapsed || stop.stop_requested())
            co_return;
        sampleActivityLevel();
    }
}
