#include "foundation/Clock.h"
#include "foundation/SerialExecutor.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Starts `task` now and keeps it running until it finishes.
template<typename T>
void launch(QCoro::Task<T> &&task, bool *done = nullptr)
{
    QCoro::connect(std::move(task), qApp, [done](auto &&...) {
        if (done)
            *done = true;
    });
}

QCoro::Task<> delay(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.start(duration);
    co_await timer;
}

} // namespace

TEST(FakeClock, WakesSleepersInDeadlineOrderOnlyWhenAdvanced)
{
    FakeClock clock;
    const QDateTime start = clock.now();
    QStringList woke;
    auto sleeper = [&](QString name, std::chrono::milliseconds d) -> QCoro::Task<> {
        const bool elapsed = co_await clock.sleep(d);
        woke.append(name + (elapsed ? QString() : QStringLiteral("(stopped)")) + u'@' +
                    QString::number(start.msecsTo(clock.now())));
    };
    launch(sleeper(QStringLiteral("long"), 300s));
    launch(sleeper(QStringLiteral("short"), 60s));
    QCoreApplication::processEvents();
    EXPECT_EQ(clock.sleeperCount(), 2);

    clock.advance(59s);
    EXPECT_TRUE(woke.isEmpty());
    clock.advance(300s);
    EXPECT_EQ(woke, (QStringList{QStringLiteral("short@60000"), QStringLiteral("long@300000")}));
    EXPECT_EQ(start.msecsTo(clock.now()), 359000);
}

TEST(Clock, StopWakesASleeperEarlyOnBothClocks)
{
    FakeClock fake;
    SystemClock system;
    for (Clock *clock : {static_cast<Clock *>(&fake), static_cast<Clock *>(&system)}) {
        std::stop_source stop;
        std::optional<bool> result;
        QElapsedTimer elapsed;
        elapsed.start();
        launch([&]() -> QCoro::Task<> { result = co_await clock->sleep(300s, stop.get_token()); }());
        QTimer::singleShot(20, [&] { stop.request_stop(); });
        while (!result && elapsed.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(*result);
        EXPECT_LT(elapsed.elapsed(), 5000);
    }

    // An already stopped token does not sleep at all.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(awaitTask(system.sleep(10s, stopped.get_token())));
    EXPECT_TRUE(awaitTask(system.sleep(10ms)));
}

TEST(SerialExecutor, RunsJobsOneAtATimeInSubmissionOrder)
{
    SerialExecutor executor;
    QStringList log;
    auto job = [&](QString name, std::chrono::milliseconds pause) {
        return [&log, name, pause]() -> QCoro::Task<QString> {
            log.append(name + QStringLiteral(" begin"));
            co_await delay(pause);
            log.append(name + QStringLiteral(" end"));
            co_return name;
        };
    };
    // The first job suspends longest; the others must still wait for it.
    bool d0 = false, d1 = false, d2 = false;
    launch(executor.run(job(QStringLiteral("a"), 60ms)), &d0);
    launch(executor.run(job(QStringLiteral("b"), 1ms)), &d1);
    launch(executor.run(job(QStringLiteral("c"), 20ms)), &d2);
    EXPECT_EQ(executor.pendingCount(), 3);

    QElapsedTimer timer;
    timer.start();
    while (!(d0 && d1 && d2) && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(log, (QStringList{QStringLiteral("a begin"), QStringLiteral("a end"),
                                QStringLiteral("b begin"), QStringLiteral("b end"),
                                QStringLiteral("c begin"), QStringLiteral("c end")}));
    EXPECT_EQ(executor.pendingCount(), 0);
}

TEST(SerialExecutor, AFailingJobPassesItsErrorOnAndFreesTheTurn)
{
    SerialExecutor executor;
    auto failing = []() -> QCoro::Task<int> {
        co_await delay(1ms);
        throw std::runtime_error("disk full");
    };
    auto next = []() -> QCoro::Task<int> { co_return 42; };
    EXPECT_THROW(awaitTask(executor.run(failing)), std::runtime_error);
    EXPECT_EQ(awaitTask(executor.run(next)), 42);
    EXPECT_EQ(executor.pendingCount(), 0);
}

TEST(SerialExecutor, QueuedJobsOutliveTheirExecutorAndStillRunInOrder)
{
    // The owner of a queue (a history, a store) may be destroyed mid-job.
    auto executor = std::make_unique<SerialExecutor>();
    QStringList log;
    auto job = [&log](QString name) {
        return [&log, name]() -> QCoro::Task<QString> {
            log.append(name + QStringLiteral(" begin"));
            co_await delay(30ms);
            log.append(name + QStringLiteral(" end"));
            co_return name;
        };
    };
    bool first = false, second = false;
    launch(executor->run(job(QStringLiteral("a"))), &first);
    launch(executor->run(job(QStringLiteral("b"))), &second);
    executor.reset();

    QElapsedTimer timer;
    timer.start();
    while (!(first && second) && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(log, (QStringList{QStringLiteral("a begin"), QStringLiteral("a end"),
                                QStringLiteral("b begin"), QStringLiteral("b end")}));
}
