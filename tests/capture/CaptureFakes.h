#pragma once

#include "capture/HotkeyBindings.h"
#include "platform/PermissionProbe.h"

#include <functional>

#include <QHash>

// Stand-ins the coordinator and the entry points are built over in the capture tests.
namespace capturefakes {

// Answers `granted` for every permission and counts the requests to open the settings.
class FakePermissionProbe final : public PermissionProbe
{
public:
    bool granted = true;
    int settingsOpened = 0;
    bool isGranted(Permission) const override { return granted; }
    bool openSettings(Permission) override
    {
        ++settingsOpened;
        return true;
    }
};

// Holds the bindings the coordinator makes; press() runs one as its key would.
class FakeHotkeyTable final : public HotkeyBindingTable
{
public:
    QHash<HotkeyAction, HotkeyCombo> combos;
    QHash<HotkeyCombo, std::function<void()>> bindings;
    int migrations = 0;

    void migrateAddScreenshotDefaultIfNeeded() override { ++migrations; }
    HotkeyCombo combo(HotkeyAction action) const override { return combos.value(action); }
    void removeAllBindings() override { bindings.clear(); }
    void bind(const HotkeyCombo &combo, std::function<void()> handler) override
    {
        bindings[combo] = handler;
    }
    bool press(const HotkeyCombo &combo)
    {
        if (!bindings.contains(combo))
            return false;
        bindings.value(combo)();
        return true;
    }
};

} // namespace capturefakes
