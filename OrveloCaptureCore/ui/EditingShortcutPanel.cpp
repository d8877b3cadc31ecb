#include "ui/EditingShortcutPanel.h"

#include "ui/StandardEditingShortcut.h"

#include <QKeyEvent>

EditingShortcutPanel::EditingShortcutPanel(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
}

void EditingShortcutPanel::keyPressEvent(QKeyEvent *event)
{
    if (routeStandardEditingShortcut(event, this)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
