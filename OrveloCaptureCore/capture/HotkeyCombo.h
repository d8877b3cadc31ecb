#pragma once

#include "platform/X11KeyMap.h"

#include <optional>

#include <QByteArray>
#include <QHashFunctions>

// One key combination of a global shortcut, in its stored form: a virtual key code
// and a modifier mask (see X11KeyMap.h for both). Key code 0xFFFF means unbound.
struct HotkeyCombo
{
    static constexpr quint16 unboundKeyCode = 0xFFFF;

    quint16 keyCode = unboundKeyCode;
    quint64 modifiers = 0;

    static constexpr HotkeyCombo unbound() { return {}; }
    constexpr bool isBound() const { return keyCode != unboundKeyCode; }

    // {"keyCode":N,"modifiers":M}, as stored in the user defaults.
    QByteArray toJson() const;
    // Both members are required: "keyCode" an integer 0...65535, "modifiers" a
    // non-negative integer. Anything else, and oversized data, decodes to nothing.
    static std::optional<HotkeyCombo> fromJson(const QByteArray &json);

    friend constexpr bool operator==(const HotkeyCombo &, const HotkeyCombo &) = default;
};

inline size_t qHash(const HotkeyCombo &combo, size_t seed = 0)
{
    return qHashMulti(seed, combo.keyCode, combo.modifiers);
}
