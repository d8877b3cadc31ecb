#include "settingswindow/SettingsTab.h"

QString settingsTabTitle(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("General");
    case SettingsTab::shortcuts:
        return QStringLiteral("Shortcuts");
    case SettingsTab::recording:
        return QStringLiteral("Recording");
    case SettingsTab::screenshot:
        return QStringLiteral("Screenshot");
    }
    return {};
}

std::optional<SettingsTab> settingsTabFromTitle(const QString &title)
{
    for (SettingsTab tab : allSettingsTabs) {
        if (settingsTabTitle(tab) == title)
            return tab;
    }
    return std::nullopt;
}

RX settingsTabIcon(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return RX::settings3;
    case SettingsTab::shortcuts:
        return RX::keyboard;
    case SettingsTab::recording:
        return RX::vidicon;
    case SettingsTab::screenshot:
        return RX::camera;
    }
    return RX::settings3;
}
