#pragma once

#include <QObject>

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
