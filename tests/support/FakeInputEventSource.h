#pragma once

#include "platform/InputEventSource.h"

#include <vector>

// Input the test sends by hand; starts unless told it is unavailable.
class FakeInputEventSource final : public InputEventSource
{
public:
    bool start() override
    {
        ++starts;
        running = available;
        return running;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }

    void send(const InputEvent &event) { deliver(event); }
    void send(const std::vector<InputEvent> &events)
    {
        for (const InputEvent &event : events)
            deliver(event);
    }

    bool available = true;
    bool running = false;
    int starts = 0;
};
