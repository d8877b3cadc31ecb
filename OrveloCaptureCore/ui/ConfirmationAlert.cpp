#include "ui/ConfirmationAlert.h"

#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>

namespace ConfirmationAlert {

namespace {

// Room the window manager takes from a title bar for its buttons and margins.
constexpr int titleBarAllowance = 160;

} // namespace

Parts make(QWidget *parent, const QString &title, const QString &informativeText,
           const QString &confirmTitle, QMessageBox::Icon icon)
{
    auto *alert = new QMessageBox(icon, title, title, QMessageBox::NoButton, parent);
    alert->setInformativeText(informativeText);
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *confirm = alert->addButton(confirmTitle, QMessageBox::DestructiveRole);
    prepare(alert);
    return {alert, confirm};
}

void prepare(QMessageBox *alert)
{
    for (QAbstractButton *button : alert->buttons()) {
        if (alert->buttonRole(button) == QMessageBox::RejectRole) {
            alert->setDefaultButton(qobject_cast<QPushButton *>(button));
            break;
        }
    }
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // A message box sizes itself to its texts only; a spacer across its grid keeps it
    // at least as wide as its title needs in the title bar.
    if (auto *grid = qobject_cast<QGridLayout *>(alert->layout())) {
        QFont titleFont = alert->font();
        titleFont.setBold(true);
        const int width = QFontMetrics(titleFont).horizontalAdvance(alert->windowTitle()) + titleBarAllowance;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                      1, grid->columnCount());
    }
}

void open(QMessageBox *alert, QAbstractButton *confirm, QObject *context,
          std::function<void(bool confirmed)> finished)
{
    QObject::connect(alert, &QMessageBox::finished, context,
                     [alert, confirm, finished = std::move(finished)] {
                         finished(alert->clickedButton() == confirm);
                     });
    alert->open();
}

} // namespace ConfirmationAlert
