#include "SerialExecutor.h"

#include <QMetaObject>

void SerialExecutor::Queue::handOver()
{
    if (waiting.empty()) {
        busy = false;
        return;
    }
    // The next job keeps the turn (busy stays true). It resumes from the event loop,
    // not from inside the finishing job's frame, so long queues never nest stacks.
    const auto next = waiting.front();
    waiting.pop_front();
    QMetaObject::invokeMethod(&context, [next] { next.resume(); }, Qt::QueuedConnection);
}
