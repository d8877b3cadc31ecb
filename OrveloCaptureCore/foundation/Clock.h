#pragma once

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <stop_token>

// Source of time for everything that waits or stamps. Production code uses
// SystemClock; tests inject a fake whose time only moves when told, so a loop
// that sleeps 300 seconds is tested in milliseconds.
class Clock
{
public:
    virtual ~Clock() = default;

    // Current wall-clock time in UTC.
    virtual QDateTime now() const = 0;

    // A reading that never goes back, for ages and timeouts that must not follow a
    // change of the wall clock. Only differences between readings mean anything.
    virtual std::chrono::steady_clock::time_point monotonicNow() const = 0;

    // Resumes after `duration`, or early when `stop` is requested. Returns true when
    // the full duration elapsed, false when stopped. Must be awaited on the thread
    // that owns the event loop it runs on.
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration,
                                    std::stop_token stop = {}) = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    std::chrono::steady_clock::time_point monotonicNow() const override;
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, std::stop_token stop = {}) override;
};
