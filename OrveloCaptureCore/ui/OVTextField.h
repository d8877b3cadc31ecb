#pragma once

#include <functional>

#include "ui/SketchFrame.h"

class FocusableTextField;

// The shared text input dressed as a form field: no frame of its own, on a rounded
// surface with a soft outline that is the same with or without focus. It takes the
// width its parent offers. As with FocusableTextField the owner keeps the value: it
// hears every user change through textEdited and pushes its own with setText.
class OVTextField : public SketchFrame
{
    Q_OBJECT
public:
    static constexpr int minimumFieldHeight = 18;
    static constexpr int horizontalPadding = 9;
    static constexpr int verticalPadding = 5;
    static constexpr qreal radius = 8;
    static constexpr qreal outlineWidth = 1.8;

    // With `onSubmit`, Return runs it once per key press and does nothing else;
    // without, Return behaves as in any text field. `wraps` gives a multi-line field.
    OVTextField(const QString &text, const QString &placeholder, bool wraps = false,
                std::function<void()> onSubmit = {}, QWidget *parent = nullptr);

    QString text() const;
    // Shows `text` unless the user is typing in the field.
    void setText(const QString &text);
    FocusableTextField *field() const { return m_field; }

Q_SIGNALS:
    void textEdited(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FocusableTextField *m_field;
    bool m_submits;
};
