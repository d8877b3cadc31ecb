#pragma once

#include "mainwindow/ObservedFlag.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// What the main window uses of the time tracking: whether a session runs, a reconcile
// with the server, the last failure's text and the two panels of the timer popover.
// Without `isTracking` the app bar has no timer pill.
struct MainWindowTracking
{
    // True while a session runs, also while it is paused.
    ObservedFlag isTracking;
    // Fetches the active session and applies it; returns at once, the result is not used.
    std::function<void()> reconcile;
    // The running-timer panel when `tracking`, else the idle panel with empty project
    // and task choices.
    std::function<QWidget *(bool tracking, QWidget *parent)> makePanel;
    // The last failed operation's text until the tracking clears it; an empty text is
    // still a failure. Empty: never a failure.
    std::function<std::optional<QString>()> errorMessage;
    // Calls `changed` after every change of errorMessage until `context` is destroyed.
    std::function<void(QObject *context, std::function<void()> changed)> observeErrorMessage;
};
