#pragma once

#include <optional>

#include <QtGlobal>

// Which key of a US ANSI keyboard an X keycode stands for, as the keyboard-neutral
// virtual key code of X11KeyMap.h (0 is A, 21 is 4, 36 is Return, 122 is F1...). It goes
// by the key's place on the keyboard (its evdev code, which is the X keycode minus 8),
// not by what the active layout types with it: the key right of Tab is 12 (Q) on a
// French layout too. The modifier keys follow the modifier bits' correspondence: Ctrl
// is Command (55, 54), Alt is Option (58, 61), Super is Control (59, 62).
std::optional<quint16> virtualKeyForX11Keycode(quint32 keycode);
