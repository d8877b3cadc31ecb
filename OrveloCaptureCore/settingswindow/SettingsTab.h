#pragma once

#include "ui/RX.h"

#include <QString>

#include <array>
#include <optional>

// The four tabs of the settings, in the order the sidebar and every search list them.
// A tab's title is also its identity where it is kept as text.
enum class SettingsTab { general, shortcuts, recording, screenshot };

inline constexpr std::array<SettingsTab, 4> allSettingsTabs{
    SettingsTab::general, SettingsTab::shortcuts, SettingsTab::recording, SettingsTab::screenshot};

QString settingsTabTitle(SettingsTab tab);
// Exactly the four titles make a tab; any other text makes none.
std::optional<SettingsTab> settingsTabFromTitle(const QString &title);
RX settingsTabIcon(SettingsTab tab);

inline size_t qHash(SettingsTab tab, size_t seed = 0)
{
    return qHash(settingsTabTitle(tab), seed);
}
