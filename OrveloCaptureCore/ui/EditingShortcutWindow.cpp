#include "ui/EditingShortcutWindow.h"

#include "ui/StandardEditingShortcut.h"

#include <QKeyEvent>

EditingShortcutWindow::EditingShortcutWindow(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags | Qt::Window)
{
}

void EditingShortcutWindow::keyPressEvent(QKeyEvent *event)
{
    // A key press reaches the window only after the focus widget and its ancestors
    // ignored it.
    if (routeStandardEditingShortcut(event, this)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
