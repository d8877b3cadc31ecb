#include "ui/FocusableTextEdit.h"

#include "ui/InertTextDocument.h"
#include "ui/RichTextHtml.h"
#include "ui/TextInputBehaviour.h"

#include <QMimeData>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocumentFragment>

FocusableTextEdit::FocusableTextEdit(QWidget *parent) : QTextEdit(parent)
{
    adoptDocument(new InertTextDocument);
}

void FocusableTextEdit::setTextInsets(int horizontal, int vertical)
{
    setViewportMargins(horizontal, vertical, horizontal, vertical);
}

void FocusableTextEdit::adoptDocument(QTextDocument *document)
{
    // QTextEdit deletes a replaced document it created itself; one adopted earlier is
    // ours to delete.
    QPointer<QTextDocument> old = this->document();
    const bool adoptedEarlier = old && old->parent() == this;
    document->setParent(this);
    setDocument(document);
    if (old && adoptedEarlier && old != document)
        delete old.data();
}

bool FocusableTextEdit::event(QEvent *event)
{
    if (TextInputBehaviour::claimShortcutOverride(event))
        return true;
    return QTextEdit::event(event);
}

void FocusableTextEdit::keyPressEvent(QKeyEvent *event)
{
    if (TextInputBehaviour::routeKeyPress(this, event))
        return;
    QTextEdit::keyPressEvent(event);
}

void FocusableTextEdit::mousePressEvent(QMouseEvent *event)
{
    TextInputBehaviour::beforeClick(this);
    QTextEdit::mousePressEvent(event);
    TextInputBehaviour::afterClick(this);
}

void FocusableTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (acceptRichText() && source->hasHtml() && !isReadOnly()) {
        const auto pasted = RichTextHtml::read(source->html());
        textCursor().insertFragment(QTextDocumentFragment(pasted.get()));
        ensureCursorVisible();
        return;
    }
    if (!acceptRichText() && source->hasText() && !isReadOnly()) {
        insertPlainText(source->text());
        return;
    }
    QTextEdit::insertFromMimeData(source);
}

QVariant FocusableTextEdit::loadResource(int, const QUrl &)
{
    return {};
}
