#include "settingswindow/SettingsForms.h"

#include <QWidget>

QWidget *makeScreenshotForm(SettingsPanel &, QWidget *parent)
{
    return new QWidget(parent);
}
