#pragma once

// Helpers shared by the overlay tests of this folder: pointer events at fractional
// positions, and whether the X keyboard is free for another program to take.

#include <cstdlib>
#include <optional>
#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointF>
#include <QTest>
#include <QWidget>

namespace overlaytest {

inline void mouse(QWidget *widget, QEvent::Type type, QPointF at,
                  Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    const Qt::MouseButton which = type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent event(type, at, widget->mapToGlobal(at), which, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void drag(QWidget *widget, QPointF from, QPointF to)
{
    mouse(widget, QEvent::MouseButtonPress, from);
    mouse(widget, QEvent::MouseMove, (from + to) / 2);
    mouse(widget, QEvent::MouseMove, to);
    mouse(widget, QEvent::MouseButtonRelease, to);
}

inline void key(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
}

inline bool onX11()
{
    return QGuiApplication::platformName() == u"xcb";
}

// Whether another X client could take the keyboard now: nothing of this process
// holds it. Nothing when there is no X display.
inline std::optional<bool> keyboardIsFree()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto *reply = xcb_grab_keyboard_reply(
        c,
        xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    const bool free = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    if (free)
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_disconnect(c);
    return free;
}

// Waits until the keyboard is taken (true) or free (false), as the X server sees it.
inline bool waitForKeyboard(bool held, int timeoutMs = 3000)
{
    return QTest::qWaitFor(
        [&] {
            QCoreApplication::processEvents();
            const std::optional<bool> free = keyboardIsFree();
            return free && *free != held;
        },
        timeoutMs);
}

} // namespace overlaytest
