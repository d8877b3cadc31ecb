#include "platform/KeyboardGrab.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWidget>
#include <QWindow>

namespace {

Q_LOGGING_CATEGORY(lcGrab, "com.orvelo.capture.KeyboardGrab")

constexpr int retryIntervalMs = 20;
// About two seconds: a window manager that maps the window late, or another
// program's short grab (an open menu), ends well within it.
constexpr int maxAttempts = 100;

} // namespace

KeyboardGrab::KeyboardGrab(QWidget *window, QObject *parent) : QObject(parent), m_window(window)
{
    m_retry.setInterval(retryIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, &KeyboardGrab::attempt);
    if (!m_window)
        return;
    // Qt routes the keys it receives to the grabbing widget, whichever of this
    // application's windows has the focus.
    m_window->grabKeyboard();
    attempt();
}

KeyboardGrab::~KeyboardGrab()
{
    release();
}

void KeyboardGrab::attempt()
{
    if (m_released || !m_window)
        return;
    QWindow *handle = m_window->windowHandle();
    if (handle && handle->setKeyboardGrabEnabled(true)) {
        m_retry.stop();
        if (!m_held) {
            m_held = true;
            Q_EMIT held();
        }
        return;
    }
    // Platforms without keyboard grabs (offscreen) never succeed: no point retrying.
    if (QGuiApplication::platformName() != u"xcb" || ++m_attempts >= maxAttempts) {
        m_retry.stop();
        if (QGuiApplication::platformName() == u"xcb")
            qCWarning(
                lcGrab,
                "Could not take the keyboard for the overlay; Esc works only while it has focus");
        return;
    }
    if (!m_retry.isActive())
        m_retry.start();
}

void KeyboardGrab::release()
{
    if (m_released)
        return;
    m_released = true;
    m_retry.stop();
    if (!m_window)
        return;
    if (QWidget::keyboardGrabber() == m_window)
        m_window->releaseKeyboard();
    // Qt forgets its own grabber when another widget grabs; the window system's grab
    // is ended here either way.
    if (m_held) {
        if (QWindow *handle = m_window->windowHandle())
            handle->setKeyboardGrabEnabled(false);
    }
    m_held = false;
}
