#pragma once

#include <QObject>

#include <memory>

// One raw input event of the whole desktop, whichever application it went to.
struct InputEvent
{
    enum class Kind { ButtonPress, ButtonRelease, Motion, KeyPress, KeyRelease };
    Kind kind = Kind::Motion;
    // The pointer button (1 left, 2 middle, 3 right, 4-7 wheel steps) or the keycode.
    quint32 detail = 0;
    // A key that only modifies others (Shift, Control, Alt, Super, the locks).
    bool isModifier = false;
    // The X server's time of the event, in milliseconds.
    quint32 time = 0;
};

class InputEventSubscriber
{
public:
    virtual ~InputEventSubscriber() = default;
    virtual void inputEvent(const InputEvent &event) = 0;
};

// Listens to the desktop's input without taking it: nothing is grabbed, every event
// still goes where it was going. One source serves every subscriber of the process
// (activity counting, step recording); it listens while started. Main thread only.
class InputEventSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~InputEventSource() override = default;

    // Starts listening; true when it listens (also when it already did). Without the
    // means to listen it logs why and stays stopped; a later start tries again.
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Delivers at once what the desktop has sent and is not delivered yet, for a
    // subscriber that must know every event that came before some other news.
    virtual void deliverPending() {}

    // A subscriber is called on the main thread for every event until it unsubscribes;
    // subscribing twice keeps one subscription.
    void subscribe(InputEventSubscriber *subscriber);
    void unsubscribe(InputEventSubscriber *subscriber);
    int subscriberCount() const { return int(m_subscribers.size()); }

protected:
    void deliver(const InputEvent &event);

private:
    std::vector<InputEventSubscriber *> m_subscribers;
};

// XInput2 raw events on the root window of its own connection to $DISPLAY.
std::unique_ptr<InputEventSource> makeX11InputEventSource();
