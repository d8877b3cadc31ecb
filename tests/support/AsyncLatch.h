#pragma once

#include <QObject>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

// A gate coroutines wait at until the test opens it; once open it stays open. Waiters
// resume inside open().
class AsyncLatch : public QObject
{
    Q_OBJECT
public:
    bool isOpen() const { return m_open; }

    QCoro::Task<> wait()
    {
        if (!m_open)
            co_await qCoro(this, &AsyncLatch::opened);
    }

    void open()
    {
        m_open = true;
        Q_EMIT opened();
    }

Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};
