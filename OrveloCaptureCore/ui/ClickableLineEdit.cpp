#include "ui/ClickableLineEdit.h"

#include "ui/TextInputBehaviour.h"

#include <QKeyEvent>

bool isReturnKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

ClickableLineEdit::ClickableLineEdit(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this] { m_editing = true; });
}

bool ClickableLineEdit::isBeingEdited() const
{
    return isVisible() && window()->focusWidget() == this;
}

bool ClickableLineEdit::event(QEvent *event)
{
    if (TextInputBehaviour::claimShortcutOverride(event))
        return true;
    return QLineEdit::event(event);
}

void ClickableLineEdit::keyPressEvent(QKeyEvent *event)
{
    if (TextInputBehaviour::routeKeyPress(this, event))
        return;
    if (isReturnKey(event) && onSubmit) {
        event->accept();
        onSubmit();
        return;
    }
    QLineEdit::keyPressEvent(event);
    if (isReturnKey(event))
        endEditing();
}

void ClickableLineEdit::mousePressEvent(QMouseEvent *event)
{
    TextInputBehaviour::beforeClick(this);
    QLineEdit::mousePressEvent(event);
    TextInputBehaviour::afterClick(this);
}

void ClickableLineEdit::focusInEvent(QFocusEvent *event)
{
    // The field shows the start of its text while not edited; a session begun from the
    // keyboard goes on at the end, and a click places the cursor itself.
    if (!m_editing && event->reason() != Qt::MouseFocusReason)
        setCursorPosition(int(text().size()));
    m_editing = true;
    QLineEdit::focusInEvent(event);
}

void ClickableLineEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Switching to another window pauses editing; it does not end it.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        endEditing();
}

void ClickableLineEdit::endEditing()
{
    if (!std::exchange(m_editing, false))
        return;
    if (onEndEditing)
        onEndEditing();
}
