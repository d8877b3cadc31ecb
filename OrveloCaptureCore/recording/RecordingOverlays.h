#pragma once

#include <optional>

// What screenshots and screen recording ask of the windows that run beside a capture.

// A window that follows the pointer or the keyboard while switched on: the mouse
// highlight and the keystroke panel.
class TrackingOverlay
{
public:
    virtual ~TrackingOverlay() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// The countdown number shown over the screen while a capture waits.
class CountdownOverlay
{
public:
    virtual ~CountdownOverlay() = default;
    virtual void orderFront() = 0;
    // Nothing shows no number.
    virtual void setCount(std::optional<int> count) = 0;
    virtual void orderOut() = 0;
};
