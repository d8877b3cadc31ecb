#include "support/FakeClock.h"

#include "foundation/SleepWaiter.h"

#include <QCoreApplication>

#include <algorithm>
#include <optional>

FakeClock::FakeClock(QDateTime start) : m_now(std::move(start)) {}

FakeClock::~FakeClock() = default;

QCoro::Task<bool> FakeClock::sleep(std::chrono::milliseconds duration, std::stop_token stop)
{
    if (stop.stop_requested())
        co_return false;
    SleepWaiter waiter;
    // A cancelled sleep resumes from the event loop, possibly after this clock is gone:
    // the list is shared with the sleepers.
    const std::shared_ptr<std::vector<Sleeper>> sleepers = m_sleepers;
    sleepers->push_back({m_now.addMSecs(duration.count()), &waiter});
    const bool elapsed = co_await waitForSleep(waiter, std::move(stop));
    std::erase_if(*sleepers, [&waiter](const Sleeper &s) { return s.waiter == &waiter; });
    co_return elapsed;
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    const QDateTime target = m_now.addMSecs(by.count());
    for (;;) {
        auto due = std::min_element(m_sleepers->begin(), m_sleepers->end(),
                                    [](const Sleeper &a, const Sleeper &b) {
                                        return a.deadline < b.deadline;
                                    });
        if (due == m_sleepers->end() || due->deadline > target)
            break;
        if (due->deadline > m_now)
            moveTo(due->deadline);
        SleepWaiter *waiter = due->waiter;
        m_sleepers->erase(due);
        waiter->finish(true);
        // Let the woken coroutine run up to its next suspension before moving on.
        QCoreApplication::processEvents();
    }
    moveTo(target);
}

void FakeClock::moveTo(const QDateTime &moment)
{
    m_monotonic += std::chrono::milliseconds(std::max<qint64>(0, m_now.msecsTo(moment)));
    m_now = moment;
}
