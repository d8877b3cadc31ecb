#include "platform/X11KeyMap.h"
#include "platform/X11KeyPositions.h"
#include "platform/X11KeyTranslator.h"
#include "recording/KeystrokeDisplayWindow.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QSet>

// What one key press reads as in the keystroke caption, and which key an X keycode is.

namespace {

using namespace VirtualModifier;

} // namespace

TEST(KeystrokeCaption, PressesReadInTheDesktopsNotation)
{
    struct Row
    {
        const char *name;
        quint16 virtualKey;
        quint64 modifiers;
        const char *expected;
    };
    const Row rows[] = {
        {"shift and ctrl on a digit", 21, shift | command, "Ctrl+Shift+4"},
        {"ctrl and alt on a letter", 0, command | option, "Ctrl+Alt+A"},
        {"super", 0, control, "Super+A"},
        {"all four, in the desktop's order", 6, control | option | shift | command,
         "Ctrl+Alt+Shift+Super+Z"},
        {"shift keeps the capital", 12, shift, "Shift+Q"},
        {"caps lock and device bits add nothing", 0, 0x10000 | 0x100 | 0x2, "A"},
        {"letter", 46, 0, "M"},
        {"digit zero", 29, 0, "0"},
        {"digit nine", 25, 0, "9"},
        {"Return", 36, 0, "↩"},
        {"Tab", 48, 0, "⇥"},
        {"space bar", 49, 0, "Space"},
        {"space bar with ctrl", 49, command, "Ctrl+Space"},
        {"Backspace", 51, 0, "⌫"},
        {"Escape", 53, 0, "⎋"},
        {"arrows", 123, 0, "←"},
        {"right arrow", 124, 0, "→"},
        {"down arrow", 125, 0, "↓"},
        {"up arrow with alt", 126, option, "Alt+↑"},
        {"Home", 115, 0, "Home"},
        {"End", 119, 0, "End"},
        {"Page Up", 116, 0, "PgUp"},
        {"Page Down with shift", 121, shift, "Shift+PgDn"},
        {"F1 by its code", 122, 0, "(122)"},
        {"F1 with ctrl", 122, command, "Ctrl+(122)"},
        {"forward delete by its code", 117, 0, "(117)"},
        {"punctuation by its code", 30, 0, "(30)"},
        {"keypad by its code", 82, 0, "(82)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KeystrokeDisplayWindow::keyDisplayString(row.virtualKey, row.modifiers),
                  s(row.expected));
    }
}

TEST(KeystrokeCaption, KeycodesNameTheKeyAtTheirPlace)
{
    struct Row
    {
        const char *name;
        quint32 keycode;
        std::optional<quint16> virtualKey;
    };
    const Row rows[] = {
        {"Escape", 9, 53},
        {"1", 10, 18},
        {"Q", 24, 12},
        {"A", 38, 0},
        {"Z", 52, 6},
        {"Return", 36, 36},
        {"space bar", 65, 49},
        {"F1", 67, 122},
        {"F12", 96, 111},
        {"Up", 111, 126},
        {"forward delete", 119, 117},
        {"keypad 0", 90, 82},
        {"keypad Enter", 104, 76},
        {"left Ctrl as Command", 37, 55},
        {"left Alt as Option", 64, 58},
        {"left Super as Control", 133, 59},
        {"below the X range", 7, std::nullopt},
        {"no evdev key", 8, std::nullopt},
        {"beyond the table", 255, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(virtualKeyForX11Keycode(row.keycode), row.virtualKey);
    }
}

// Every key the test display's US layout gives a symbol that has a virtual code sits
// where the position table says, and every such code is met: the table agrees with a
// real keymap, key by key.
TEST(KeystrokeCaption, PositionsAgreeWithTheUSLayout)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the test session's display";
    X11KeyTranslator layout;
    ASSERT_TRUE(layout.start());
    QSet<quint16> met;
    for (quint32 keycode = 9; keycode <= 255; ++keycode) {
        const std::optional<TranslatedKey> key = layout.press(keycode);
        layout.release(keycode);
        ASSERT_TRUE(key);
        const std::optional<quint16> bySymbol = virtualKeyForX11Keysym(key->unmodifiedKeysym);
        if (!bySymbol)
            continue;
        SCOPED_TRACE(key->name.toStdString());
        EXPECT_EQ(virtualKeyForX11Keycode(keycode), bySymbol) << "keycode " << keycode;
        met.insert(*bySymbol);
    }
    for (quint16 virtualKey : x11MappedVirtualKeys())
        EXPECT_TRUE(met.contains(virtualKey)) << "no key of the layout gives " << virtualKey;
}
