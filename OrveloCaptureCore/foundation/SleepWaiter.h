#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <stop_token>

// One pending sleep: finishes once, with true (elapsed) or false (stopped).
// Shared by the real and the fake clock so both wake coroutines the same way.
class SleepWaiter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isFinished() const { return m_finished; }
    bool result() const { return m_result; }

public Q_SLOTS:
    void finish(bool elapsed);

Q_SIGNALS:
    void finished(bool elapsed);

private:
    bool m_finished = false;
    bool m_result = false;
};

// Suspends until `waiter` finishes, finishing it early with false when `stop` is
// requested (from any thread). Returns whether the full time elapsed.
QCoro::Task<bool> waitForSleep(SleepWaiter &waiter, std::stop_token stop);
