#include "ui/TextInputBehaviour.h"

#include "ui/StandardEditingShortcut.h"

#include <QKeyEvent>
#include <QWidget>

void TextInputBehaviour::beforeClick(QWidget *control)
{
    QWidget *window = control->window();
    if (window != control || control->isVisible()) {
        window->raise();
        window->activateWindow();
    }
}

void TextInputBehaviour::afterClick(QWidget *control)
{
    control->setFocus(Qt::MouseFocusReason);
}

bool TextInputBehaviour::routeKeyPress(QWidget *control, QKeyEvent *event)
{
    if (!routeStandardEditingShortcut(event, control))
        return false;
    event->accept();
    return true;
}

bool TextInputBehaviour::claimShortcutOverride(QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    if (!standardEditingAction(*static_cast<QKeyEvent *>(event)))
        return false;
    event->accept();
    return true;
}
