#include "settingswindow/SettingsForms.h"

#include <QWidget>

QWidget *makeRecordingForm(SettingsPanel &, QWidget *parent)
{
    return new QWidget(parent);
}
