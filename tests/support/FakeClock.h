#pragma once

#include "foundation/Clock.h"

#include <QDateTime>

#include <memory>
#include <vector>

class SleepWaiter;

// A clock whose time moves only when advance() is called. Sleepers whose deadline
// is reached wake in deadline order during advance().
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
    ~FakeClock() override;

    QDateTime now() const override { return m_now; }
    std::chrono::steady_clock::time_point monotonicNow() const override { return m_monotonic; }
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, std::stop_token stop = {}) override;

    void advance(std::chrono::milliseconds by);
    // Sets the wall clock alone, as a change of the system time would: the monotonic
    // reading stays where it is.
    void setNow(const QDateTime &moment) { m_now = moment; }
    int sleeperCount() const { return int(m_sleepers->size()); }

private:
    void moveTo(const QDateTime &moment);

    struct Sleeper
    {
        QDateTime deadline;
        SleepWaiter *waiter;
    };
    QDateTime m_now;
    std::chrono::steady_clock::time_point m_monotonic{std::chrono::hours(1000)};
    std::shared_ptr<std::vector<Sleeper>> m_sleepers = std::make_shared<std::vector<Sleeper>>();
};
