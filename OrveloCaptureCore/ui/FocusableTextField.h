#pragma once

#include "ui/OVDynamicColor.h"

#include <functional>
#include <optional>

#include <QFont>
#include <QWidget>

class ClickableLineEdit;
class ClickableWrappingEdit;

struct FocusableTextFieldOptions
{
    // Shown while the field is empty; a wrapping field is at least as tall as it needs.
    QString placeholder;
    // Framed input; without it no border, background or focus frame.
    bool bordered = true;
    // Runs on Return and consumes it; without it Return ends editing as usual.
    std::function<void()> onSubmit;
    // Runs whenever an editing session ends, whatever ended it.
    std::function<void()> onEndEditing;
    // Null: the body font.
    std::optional<QFont> font;
    std::optional<OVDynamicColor> textColor;
    // Takes keyboard focus once the event loop next runs (without activating the app).
    bool autoFocus = false;
    // Several lines, wrapping at any character and growing in height.
    bool wraps = false;
};

// The shared text input. The owner keeps the value: it starts the field with it,
// hears every user change through textEdited, and pushes its own changes with setText,
// which never overwrites what the user is typing.
class FocusableTextField : public QWidget
{
    Q_OBJECT
public:
    explicit FocusableTextField(const QString &text, FocusableTextFieldOptions options = {},
                                QWidget *parent = nullptr);

    QString text() const;
    // Shows `text` unless the field is being edited (it is its window's focus widget).
    void setText(const QString &text);
    bool isBeingEdited() const;

    // The editing control: a QLineEdit, or a QPlainTextEdit when the field wraps.
    QWidget *control() const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void textEdited(const QString &text);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshPalette();

    FocusableTextFieldOptions m_options;
    ClickableLineEdit *m_line = nullptr;
    ClickableWrappingEdit *m_wrapping = nullptr;
};
