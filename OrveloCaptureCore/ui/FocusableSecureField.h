#pragma once

#include <functional>

#include <QWidget>

class ClickableLineEdit;

struct FocusableSecureFieldOptions
{
    QString placeholder;
    bool bordered = true;
    std::function<void()> onSubmit;
};

// The shared password input: FocusableTextField's behaviour with hidden characters,
// in the body font. Copying and cutting the hidden text are refused.
class FocusableSecureField : public QWidget
{
    Q_OBJECT
public:
    explicit FocusableSecureField(const QString &text, FocusableSecureFieldOptions options = {},
                                  QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    bool isBeingEdited() const;
    QWidget *control() const;

Q_SIGNALS:
    void textEdited(const QString &text);

private:
    ClickableLineEdit *m_line;
};
