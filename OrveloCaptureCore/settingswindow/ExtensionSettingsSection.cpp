#include "settingswindow/SettingsForms.h"

void addExtensionSection(SettingsPanel &, QVBoxLayout *)
{
}
