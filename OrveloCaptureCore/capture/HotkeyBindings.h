#pragma once

#include "capture/HotkeyAction.h"
#include "capture/HotkeyCombo.h"

#include <functional>

// The binding table of the global hotkey manager, as the capture coordinator fills
// it. CaptureHotkeyManager implements it.
class HotkeyBindingTable
{
public:
    virtual ~HotkeyBindingTable() = default;

    // The one-time migration of the stored add-screenshot shortcut.
    virtual void migrateAddScreenshotDefaultIfNeeded() = 0;
    // The action's combination: the stored one, else the built-in default.
    virtual HotkeyCombo combo(HotkeyAction action) const = 0;
    virtual void removeAllBindings() = 0;
    // Binds `combo` to `handler`, replacing what the combination had.
    virtual void bind(const HotkeyCombo &combo, std::function<void()> handler) = 0;
};
