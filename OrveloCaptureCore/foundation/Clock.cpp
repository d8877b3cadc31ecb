#include "Clock.h"

#include "SleepWaiter.h"

#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <optional>

QCoro::Task<bool> waitForSleep(SleepWaiter &waiter, std::stop_token stop)
{
    // The stop request may come from any thread; hop to the waiter's thread to finish.
    // The callback is unregistered when this frame ends, before the waiter goes away.
    std::optional<std::stop_callback<std::function<void()>>> onStop;
    if (stop.stop_possible()) {
        onStop.emplace(stop, std::function<void()>([&waiter] {
                           QMetaObject::invokeMethod(&waiter, "finish", Qt::QueuedConnection,
                                                     Q_ARG(bool, false));
                       }));
    }
    if (waiter.isFinished())
        co_return waiter.result();
    co_return co_await qCoro(&waiter, &SleepWaiter::finished);
}

void SleepWaiter::finish(bool elapsed)
{
    if (m_finished)
        return;
    m_finished = true;
    m_result = elapsed;
    Q_EMIT finished(elapsed);
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

std::chrono::steady_clock::time_point SystemClock::monotonicNow() const
{
    return std::chrono::steady_clock::now();
}

QCoro::Task<bool> SystemClock::sleep(std::chrono::milliseconds duration, std::stop_token stop)
{
    if (stop.stop_requested())
        co_return false;

    SleepWaiter waiter;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer, &QTimer::timeout, &waiter, [&waiter] { waiter.finish(true); });
    timer.start(duration);

    const bool elapsed = co_await waitForSleep(waiter, std::move(stop));
    co_return elapsed;
}
