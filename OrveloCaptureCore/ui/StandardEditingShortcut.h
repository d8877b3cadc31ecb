#pragma once

#include "ui/EditingActionEvent.h"

#include <optional>

class QKeyEvent;
class QObject;
class QWidget;

// The editing action of a key press: Ctrl with X, C, V, A or Z, and Ctrl+Shift with V
// (paste and match style) or Z (redo). Any other modifier (Alt, Super, keypad) or key
// gives nothing. Keys are compared by the letter they produce, not by key position.
std::optional<EditingAction> standardEditingAction(const QKeyEvent &event);

// Sends the action of `event` to the focus widget of `sender`'s window (else of the
// active window) and on up through its ancestors. True when the key was one of the
// routed shortcuts and some widget performed it; the caller then stops processing it.
bool routeStandardEditingShortcut(QKeyEvent *event, QObject *sender);

// Performs `action` on `target` or the nearest ancestor in its window that can. Line
// edits and text edits perform every action themselves; other widgets accept an
// EditingActionEvent.
bool performEditingAction(QWidget *target, EditingAction action);
