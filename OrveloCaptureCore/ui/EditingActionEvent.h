#pragma once

#include <QEvent>

// The standard editing actions that windows route for their inputs.
enum class EditingAction { Cut, Copy, Paste, PasteAsPlainText, SelectAll, Undo, Redo };

// Asks a widget to perform an editing action. Sent to the focus widget first and then to
// each ancestor in its window until one accepts it; a widget that can perform the action
// (a canvas with its own undo, say) handles it in event() and leaves it accepted.
class EditingActionEvent : public QEvent
{
public:
    explicit EditingActionEvent(EditingAction action) : QEvent(eventType()), m_action(action)
    {
        setAccepted(false);
    }

    EditingAction action() const { return m_action; }

    static QEvent::Type eventType();

private:
    EditingAction m_action;
};
