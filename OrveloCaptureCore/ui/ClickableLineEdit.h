#pragma once

#include <functional>

#include <QLineEdit>

// The one-line control behind FocusableTextField and FocusableSecureField: it takes
// focus and activates the application on a click, routes the editing shortcuts itself,
// and tells its owner when the user submits or ends editing.
class ClickableLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit ClickableLineEdit(QWidget *parent = nullptr);

    // Called on Return instead of the default handling, which it then consumes.
    std::function<void()> onSubmit;
    // Called whenever an editing session ends: Return without onSubmit, or focus
    // moving elsewhere in the window.
    std::function<void()> onEndEditing;

    // The control's text is not replaced while the user edits it.
    bool isBeingEdited() const;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void endEditing();

    bool m_editing = false;
};

// True for the keys that submit a field.
bool isReturnKey(const QKeyEvent *event);
