#include "platform/InputEventSource.h"

#include <algorithm>

void InputEventSource::subscribe(InputEventSubscriber *subscriber)
{
    if (subscriber &&
        std::find(m_subscribers.begin(), m_subscribers.end(), subscriber) == m_subscribers.end())
        m_subscribers.push_back(subscriber);
}

void InputEventSource::unsubscribe(InputEventSubscriber *subscriber)
{
    std::erase(m_subscribers, subscriber);
}

void InputEventSource::deliver(const InputEvent &event)
{
    // A subscriber may unsubscribe itself or another one while it is called: walk a
    // copy and skip whoever left meanwhile, so nobody is called after unsubscribing.
    const std::vector<InputEventSubscriber *> subscribers = m_subscribers;
    for (InputEventSubscriber *subscriber : subscribers) {
        if (std::find(m_subscribers.begin(), m_subscribers.end(), subscriber) !=
            m_subscribers.end())
            subscriber->inputEvent(event);
    }
}
