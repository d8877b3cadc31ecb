#include "ui/FocusableTextView.h"

#include "ui/FocusableTextEdit.h"
#include "ui/OrveloType.h"

#include <QVBoxLayout>

FocusableTextView::FocusableTextView(const QString &text, const QString &placeholder,
                                     QWidget *parent)
    : QWidget(parent), m_edit(new FocusableTextEdit(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit->setAcceptRichText(false);
    m_edit->setFont(OrveloType::body());
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setLineWrapMode(QTextEdit::WidgetWidth);
    m_edit->setTextInsets(4, 5);
    m_edit->setPlaceholderText(placeholder);
    m_edit->viewport()->setAutoFillBackground(false);
    m_edit->setAutoFillBackground(false);
    QPalette p;
    p.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(p);
    m_edit->setPlainText(text);
    m_edit->document()->clearUndoRedoStacks();
    connect(m_edit, &QTextEdit::textChanged, this, [this] {
        if (!m_settingText)
            Q_EMIT textEdited(m_edit->toPlainText());
    });
    layout->addWidget(m_edit);
    setFocusProxy(m_edit);
}

QString FocusableTextView::text() const
{
    return m_edit->toPlainText();
}

void FocusableTextView::setText(const QString &text)
{
    if (text == this->text())
        return;
    if (m_edit->isVisible() && m_edit->window()->focusWidget() == m_edit)
        return;
    m_settingText = true;
    m_edit->setPlainText(text);
    m_settingText = false;
}
