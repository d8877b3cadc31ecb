#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

// Holds the whole keyboard for one top-level window of this application: while held,
// every key press goes to that window, whichever application has the focus, so an
// overlay sees Esc even when it never became the active window. The X server refuses
// a grab on a window that is not viewable yet, so the grab is retried for a while after
// the window shows. Released by release(), by destruction, and by the X server itself
// when the window is hidden or destroyed; releasing twice is harmless.
class KeyboardGrab : public QObject
{
    Q_OBJECT
public:
    explicit KeyboardGrab(QWidget *window, QObject *parent = nullptr);
    ~KeyboardGrab() override;
    KeyboardGrab(const KeyboardGrab &) = delete;
    KeyboardGrab &operator=(const KeyboardGrab &) = delete;

    // Whether the window system confirmed the grab (never on platforms without one).
    bool isHeld() const { return m_held; }
    void release();

Q_SIGNALS:
    void held();

private:
    void attempt();

    QPointer<QWidget> m_window;
    QTimer m_retry;
    int m_attempts = 0;
    bool m_held = false;
    bool m_released = false;
};
