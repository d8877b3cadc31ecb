#include "SerialExecutor.h"

#include <QMetaObject>

void SerialExecutor::handOver()
{
    if (m_waiting.empty()) {
        m_busy = false;
        return;
    }
    // The next job keeps the turn (m_busy stays true). It resumes from the event loop,
    // not from inside the finishing job's frame, so long queues never nest stacks.
    const auto next = m_waiting.front();
    m_waiting.pop_front();
    QMetaObject::invokeMethod(&m_context, [next] { next.resume(); }, Qt::QueuedConnection);
}
