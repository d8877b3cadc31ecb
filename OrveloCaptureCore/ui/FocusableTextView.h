#pragma once

#include <QWidget>

class FocusableTextEdit;

// The shared multi-line plain-text input, in the body font, without frame, background
// or vertical scroll bar; it scrolls with the caret and the wheel. Like
// FocusableTextField, the owner keeps the value and the user's typing is never
// overwritten by setText.
class FocusableTextView : public QWidget
{
    Q_OBJECT
public:
    explicit FocusableTextView(const QString &text, const QString &placeholder = {},
                               QWidget *parent = nullptr);

    QString text() const;
    // Shows `text` unless the view is its window's focus widget.
    void setText(const QString &text);
    FocusableTextEdit *textEdit() const { return m_edit; }

Q_SIGNALS:
    void textEdited(const QString &text);

private:
    FocusableTextEdit *m_edit;
    bool m_settingText = false;
};
