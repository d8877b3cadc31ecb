#include "ui/StandardEditingShortcut.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

QEvent::Type EditingActionEvent::eventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

std::optional<EditingAction> standardEditingAction(const QKeyEvent &event)
{
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::ShortcutOverride)
        return std::nullopt;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const int key = event.key();
    if (modifiers == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_X:
            return EditingAction::Cut;
        case Qt::Key_C:
            return EditingAction::Copy;
        case Qt::Key_V:
            return EditingAction::Paste;
        case Qt::Key_A:
            return EditingAction::SelectAll;
        case Qt::Key_Z:
            return EditingAction::Undo;
        default:
            return std::nullopt;
        }
    }
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (key == Qt::Key_V)
            return EditingAction::PasteAsPlainText;
        if (key == Qt::Key_Z)
            return EditingAction::Redo;
    }
    return std::nullopt;
}

namespace {

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

bool performBuiltIn(QWidget *widget, EditingAction action)
{
    if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        // Hidden text (a password) is never copied, and so never cut either: cutting
        // would only delete it.
        const bool hidden = line->echoMode() != QLineEdit::Normal;
        if (hidden && (action == EditingAction::Cut || action == EditingAction::Copy))
            return true;
        switch (action) {
        case EditingAction::Cut:
            line->cut();
            break;
        case EditingAction::Copy:
            line->copy();
            break;
        case EditingAction::Paste:
        case EditingAction::PasteAsPlainText:
            line->paste();
            break;
        case EditingAction::SelectAll:
            line->selectAll();
            break;
        case EditingAction::Undo:
            line->undo();
            break;
        case EditingAction::Redo:
            line->redo();
            break;
        }
        return true;
    }
    if (auto *text = qobject_cast<QTextEdit *>(widget)) {
        switch (action) {
        case EditingAction::Cut:
            text->cut();
            break;
        case EditingAction::Copy:
            text->copy();
            break;
        case EditingAction::Paste:
            text->paste();
            break;
        case EditingAction::PasteAsPlainText:
            if (!text->isReadOnly())
                text->insertPlainText(clipboardText());
            break;
        case EditingAction::SelectAll:
            text->selectAll();
            break;
        case EditingAction::Undo:
            text->undo();
            break;
        case EditingAction::Redo:
            text->redo();
            break;
        }
        return true;
    }
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget)) {
        switch (action) {
        case EditingAction::Cut:
            plain->cut();
            break;
        case EditingAction::Copy:
            plain->copy();
            break;
        case EditingAction::Paste:
        case EditingAction::PasteAsPlainText:
            plain->paste();
            break;
        case EditingAction::SelectAll:
            plain->selectAll();
            break;
        case EditingAction::Undo:
            plain->undo();
            break;
        case EditingAction::Redo:
            plain->redo();
            break;
        }
        return true;
    }
    return false;
}

} // namespace

bool performEditingAction(QWidget *target, EditingAction action)
{
    for (QWidget *widget = target; widget;
         widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        EditingActionEvent event(action);
        QCoreApplication::sendEvent(widget, &event);
        if (event.isAccepted())
            return true;
        if (performBuiltIn(widget, action))
            return true;
    }
    return false;
}

bool routeStandardEditingShortcut(QKeyEvent *event, QObject *sender)
{
    const auto action = standardEditingAction(*event);
    if (!action)
        return false;
    QWidget *target = nullptr;
    if (auto *widget = qobject_cast<QWidget *>(sender))
        target = widget->window()->focusWidget();
    if (!target)
        target = QApplication::focusWidget();
    if (!target)
        return false;
    return performEditingAction(target, *action);
}
