#pragma once

#include <optional>

#include <QList>
#include <QtGlobal>

// Shortcuts are stored in a keyboard-neutral form shared with the other platforms of
// the product: a virtual key code naming a key by its position on an ANSI keyboard
// (0 is A, 1 is S, 22 is 6, 49 is Space...) and a modifier mask with the bits below.
// This file maps that form to X11: key codes to keysyms, and the modifier bits to the
// Linux modifiers (Command is Ctrl, Option is Alt, Control is Super).
namespace VirtualModifier {
constexpr quint64 shift = 0x20000;
constexpr quint64 control = 0x40000;
constexpr quint64 option = 0x80000;
constexpr quint64 command = 0x100000;
// The four bits a shortcut is matched on; Caps Lock, Fn and device bits are not.
constexpr quint64 significant = shift | control | option | command;
} // namespace VirtualModifier

// The keysym of the key at `virtualKeyCode` (letters as their lower-case keysym), or
// nothing for a key code this table does not know.
std::optional<quint32> x11KeysymForVirtualKey(quint16 virtualKeyCode);

// The inverse; upper-case letter keysyms map like their lower-case forms.
std::optional<quint16> virtualKeyForX11Keysym(quint32 keysym);

// Every virtual key code the table maps, in ascending order.
QList<quint16> x11MappedVirtualKeys();

// The keysym at the first level of the first group of an X keycode in the display's
// current keyboard mapping ("6" for the key that types "^" with Shift); nothing
// without an X display or for a keycode with no symbol there.
std::optional<quint32> unshiftedX11Keysym(quint32 keycode);
