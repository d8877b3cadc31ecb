#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <memory>
#include <type_traits>

// Runs coroutines one after another in the order they were submitted, like an
// actor's mailbox: a job starts only after the previous job has finished, even when
// the previous one suspended. Use it where the order of whole operations matters
// (snapshot writes, FIFO chains). Lives on one thread; submit from that thread.
//
// Its owner may go while jobs are queued: the queue is shared with its jobs, so they
// still run in order (each job checks whether what it works on still exists).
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
        const std::shared_ptr<Queue> queue = m_queue;
        co_await Turn{queue.get()};
        Release release{queue.get()};
        co_return co_await job();
    }

    // Number of jobs running or waiting.
    int pendingCount() const { return int(m_queue->waiting.size()) + (m_queue->busy ? 1 : 0); }

private:
    struct Queue
    {
        void handOver();

        QObject context; // target of the queued resumption of the next job
        std::deque<std::coroutine_handle<>> waiting;
        bool busy = false;
    };
    struct Turn
    {
        Queue *queue;
        bool await_ready() const noexcept { return !queue->busy && (queue->busy = true); }
        void await_suspend(std::coroutine_handle<> handle) { queue->waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    struct Release
    {
        Queue *queue;
        ~Release() { queue->handOver(); }
    };

    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
};
