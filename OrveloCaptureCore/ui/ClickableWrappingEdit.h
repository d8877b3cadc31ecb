#pragma once

#include <functional>

#include <QPlainTextEdit>

// The multi-line control of a wrapping FocusableTextField: a field whose text wraps at
// any character and grows in height instead of scrolling. Return submits or ends
// editing, as in a one-line field, rather than starting a new line.
class ClickableWrappingEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit ClickableWrappingEdit(QWidget *parent = nullptr);

    std::function<void()> onSubmit;
    std::function<void()> onEndEditing;

    bool isBeingEdited() const;
    // Replaces the text without reporting it as the user's edit.
    void setTextQuietly(const QString &text);

Q_SIGNALS:
    void textEdited(const QString &text);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void endEditing();

    bool m_editing = false;
    bool m_settingText = false;
};
