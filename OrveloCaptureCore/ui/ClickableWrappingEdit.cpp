#include "ui/ClickableWrappingEdit.h"

#include "ui/ClickableLineEdit.h"
#include "ui/TextInputBehaviour.h"

#include <QKeyEvent>

ClickableWrappingEdit::ClickableWrappingEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    setWordWrapMode(QTextOption::WrapAnywhere);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    document()->setDocumentMargin(2);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_settingText)
            return;
        m_editing = true;
        Q_EMIT textEdited(toPlainText());
    });
}

bool ClickableWrappingEdit::isBeingEdited() const
{
    return isVisible() && window()->focusWidget() == this;
}

void ClickableWrappingEdit::setTextQuietly(const QString &text)
{
    m_settingText = true;
    setPlainText(text);
    m_settingText = false;
}

bool ClickableWrappingEdit::event(QEvent *event)
{
    if (TextInputBehaviour::claimShortcutOverride(event))
        return true;
    return QPlainTextEdit::event(event);
}

void ClickableWrappingEdit::keyPressEvent(QKeyEvent *event)
{
    if (TextInputBehaviour::routeKeyPress(this, event))
        return;
    if (isReturnKey(event)) {
        event->accept();
        if (onSubmit)
            onSubmit();
        else
            endEditing();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ClickableWrappingEdit::mousePressEvent(QMouseEvent *event)
{
    TextInputBehaviour::beforeClick(this);
    QPlainTextEdit::mousePressEvent(event);
    TextInputBehaviour::afterClick(this);
}

void ClickableWrappingEdit::focusInEvent(QFocusEvent *event)
{
    m_editing = true;
    QPlainTextEdit::focusInEvent(event);
}

void ClickableWrappingEdit::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        endEditing();
}

void ClickableWrappingEdit::endEditing()
{
    if (!std::exchange(m_editing, false))
        return;
    if (onEndEditing)
        onEndEditing();
}
