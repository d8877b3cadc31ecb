#pragma once

class QEvent;
class QKeyEvent;
class QWidget;

// What every kit text input does on a click and with the editing shortcuts, so that
// typing works in any window, tray popups and panels included.
struct TextInputBehaviour
{
    // Before the control handles a click: activate the application and raise the
    // control's window as the active one.
    static void beforeClick(QWidget *control);
    // After the control handled the click: it takes keyboard focus.
    static void afterClick(QWidget *control);

    // Routes the standard editing shortcuts before the control's own key handling; true
    // when the key was performed.
    static bool routeKeyPress(QWidget *control, QKeyEvent *event);
    // Claims the routed shortcuts while the control has focus, so that a window or
    // application shortcut on the same keys does not take them from the input.
    static bool claimShortcutOverride(QEvent *event);
};
