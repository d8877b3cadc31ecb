#include "settingswindow/SettingsForms.h"

#include <QWidget>

QWidget *makeGeneralForm(SettingsPanel &, QWidget *parent)
{
    return new QWidget(parent);
}
