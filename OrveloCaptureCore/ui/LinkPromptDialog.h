#pragma once

#include <optional>

#include <QDialog>

class QLineEdit;

// The "Add link" prompt of the rich-text editor.
class LinkPromptDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LinkPromptDialog(QWidget *parent = nullptr);

    QLineEdit *entry() const { return m_entry; }

    // Runs the prompt modally; the entry as typed, or nothing when cancelled.
    static std::optional<QString> ask(QWidget *parent);

private:
    QLineEdit *m_entry;
};
