#include "settingswindow/SettingsForms.h"

#include <QWidget>

QWidget *makeShortcutsForm(SettingsPanel &, QWidget *parent)
{
    return new QWidget(parent);
}
