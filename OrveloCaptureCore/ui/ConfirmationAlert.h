#pragma once

#include <QMessageBox>

#include <functional>

class QPushButton;

// The confirmation before a destructive action: window-modal, with Cancel as its
// default so Return keeps what is there, deleted when it closes, and wide enough for
// the window manager to show its title whole.
namespace ConfirmationAlert {

struct Parts
{
    QMessageBox *alert = nullptr;
    QPushButton *confirm = nullptr;
};

// "Cancel" and the confirming button titled `confirmTitle`, in that order.
Parts make(QWidget *parent, const QString &title, const QString &informativeText,
           const QString &confirmTitle, QMessageBox::Icon icon = QMessageBox::Warning);

// Gives an alert built elsewhere the same defaults and width.
void prepare(QMessageBox *alert);

// Opens it; `finished` learns, while `context` lives, whether `confirm` closed it.
void open(QMessageBox *alert, QAbstractButton *confirm, QObject *context,
          std::function<void(bool confirmed)> finished);

} // namespace ConfirmationAlert
