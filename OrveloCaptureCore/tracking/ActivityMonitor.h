#pragma once

#include "platform/InputEventSource.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <optional>
#include <stop_token>

#include <qcoro/qcorotask.h>

class Clock;

// How busy the user's hands are: counts the desktop's clicks, pointer movement, key
// presses and wheel steps and turns the count of one sample period into a level from
// 0 to 100. A period ends every minute and whenever a tracking screenshot samples it.
// Runs for the life of the process, tracking or not. Main thread only, except
// currentActivityLevel(), which any thread may read.
class ActivityMonitor : public QObject, private InputEventSubscriber
{
    Q_OBJECT
public:
    static constexpr qint64 expectedMaxEvents = 300;
    static constexpr std::chrono::seconds samplePeriod{60};
    // Pointer motion counts at most once per this much of the events' own time: raw
    // motion arrives at hundreds of events a second. A sixtieth of a second, rounded
    // up: 16 ms would let 63 motions count in a second.
    static constexpr quint32 motionSpacingMs = (1000 + 59) / 60;

    ActivityMonitor(InputEventSource &source, Clock &clock, QObject *parent = nullptr);
    ~ActivityMonitor() override;

    // Subscribes to the input and starts the sample timer; does nothing while running.
    // When the input cannot be read (no display, no XInput 2) the source logs why and
    // the monitor stays stopped; a later start tries again.
    void start();
    void stop();
    bool isRunning() const;

    // The level of the last sample.
    int currentActivityLevel() const { return m_level.load(); }
    // Closes the sample period: the level of the events counted since the last sample,
    // which also becomes currentActivityLevel(); the count starts again from 0.
    int sampleActivityLevel();
    // Events counted in the period so far.
    qint64 eventCount() const { return m_count; }

    // min(100, count x 100 / 300), truncating.
    static int levelFor(qint64 count);

private:
    void inputEvent(const InputEvent &event) override;
    QCoro::Task<> sampleLoop(std::stop_token stop);

    InputEventSource &m_source;
    Clock &m_clock;
    qint64 m_count = 0;
    std::atomic<int> m_level{0};
    bool m_running = false;
    std::stop_source m_sampling;
    // Buttons now held, from raw presses and releases: motion with only the middle
    // or right button held does not count.
    quint32 m_heldButtons = 0;
    std::optional<quint32> m_lastCountedMotion;
};
