#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <type_traits>

// Runs coroutines one after another in the order they were submitted, like an
// actor's mailbox: a job starts only after the previous job has finished, even when
// the previous one suspended. Use it where the order of whole operations matters
// (snapshot writes, FIFO chains). Lives on one thread; submit from that thread.
class SerialExecutor
{
public:
    SerialExecutor() = default;
    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    // Queues `job` (a callable returning QCoro::Task<T>) and completes with its result.
    // The callable is kept alive until the job has run.
    template<typename Job>
    auto run(Job job) -> std::invoke_result_t<Job>
    {
        co_await Turn{this};
        Release release{this};
        co_return co_await job();
    }

    // Number of jobs running or waiting.
    int pendingCount() const { return int(m_waiting.size()) + (m_busy ? 1 : 0); }

private:
    struct Turn
    {
        SerialExecutor *executor;
        bool await_ready() const noexcept { return !executor->m_busy && (executor->m_busy = true); }
        void await_suspend(std::coroutine_handle<> handle) { executor->m_waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    struct Release
    {
        SerialExecutor *executor;
        ~Release() { executor->handOver(); }
    };

    void handOver();

    QObject m_context; // target of the queued resumption of the next job
    std::deque<std::coroutine_handle<>> m_waiting;
    bool m_busy = false;
};
