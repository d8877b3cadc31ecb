#include "CanvasTextEditor.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

CanvasTextEditor::CanvasTextEditor(QWidget *parent)
    : QPlainTextEdit(parent), m_underline(new QWidget(this))
{
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    document()->setDocumentMargin(0);
    setViewportMargins(4, 3, 4, 3);
    // White at 92 % behind the text, with rounded corners drawn by the style sheet.
    setStyleSheet(QStringLiteral("CanvasTextEditor { background: rgba(255, 255, 255, 235);"
                                 " border-radius: 4px; }"));
    m_underline->setAutoFillBackground(true);
    m_underline->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CanvasTextEditor::setUnderlineColor(const QColor &color)
{
    QColor line = color;
    line.setAlphaF(0.8f);
    QPalette palette = m_underline->palette();
    palette.setColor(QPalette::Window, line);
    m_underline->setPalette(palette);
    QPalette own = this->palette();
    own.setColor(QPalette::Text, color);
    setPalette(own);
}

void CanvasTextEditor::setCentred(bool centred)
{
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(centred ? Qt::AlignHCenter : Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDefaultTextOption(option);
}

bool CanvasTextEditor::event(QEvent *event)
{
    // Every printable key belongs to the text, never to a window's single-key shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (!key->text().isEmpty() && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
            event->accept();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void CanvasTextEditor::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Q_EMIT cancelRequested();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CanvasTextEditor::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    // Another window coming to the front or a popup menu leaves the edit open, as the
    // editor keeps its place as its window's focus widget.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    Q_EMIT editingEnded();
}

void CanvasTextEditor::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    const int lineHeight = 2; // 1.5 points, on whole pixels
    m_underline->setGeometry(0, std::max(height() - lineHeight, 0), width(), lineHeight);
    m_underline->raise();
}
