#include "platform/X11KeyMap.h"

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>

#include <QGuiApplication>
#include <algorithm>
#include <array>

namespace {

struct KeyEntry
{
    quint16 virtualKey;
    quint32 keysym;
};

// The keys a shortcut can use: letters, digits, F1-F12, arrows, the named editing
// keys and the punctuation of the main block, at their ANSI positions.
constexpr std::array<KeyEntry, 72> keyTable = {{
    {0, XK_a},
    {11, XK_b},
    {8, XK_c},
    {2, XK_d},
    {14, XK_e},
    {3, XK_f},
    {5, XK_g},
    {4, XK_h},
    {34, XK_i},
    {38, XK_j},
    {40, XK_k},
    {37, XK_l},
    {46, XK_m},
    {45, XK_n},
    {31, XK_o},
    {35, XK_p},
    {12, XK_q},
    {15, XK_r},
    {1, XK_s},
    {17, XK_t},
    {32, XK_u},
    {9, XK_v},
    {13, XK_w},
    {7, XK_x},
    {16, XK_y},
    {6, XK_z},

    {29, XK_0},
    {18, XK_1},
    {19, XK_2},
    {20, XK_3},
    {21, XK_4},
    {23, XK_5},
    {22, XK_6},
    {26, XK_7},
    {28, XK_8},
    {25, XK_9},

    {122, XK_F1},
    {120, XK_F2},
    {99, XK_F3},
    {118, XK_F4},
    {96, XK_F5},
    {97, XK_F6},
    {98, XK_F7},
    {100, XK_F8},
    {101, XK_F9},
    {109, XK_F10},
    {103, XK_F11},
    {111, XK_F12},

    {123, XK_Left},
    {124, XK_Right},
    {125, XK_Down},
    {126, XK_Up},
    {36, XK_Return},
    {76, XK_KP_Enter},
    {48, XK_Tab},
    {53, XK_Escape},
    {49, XK_space},
    // The key labelled Delete on that keyboard erases backwards; its forward delete
    // is the PC Delete key.
    {51, XK_BackSpace},
    {117, XK_Delete},
    {115, XK_Home},
    {119, XK_End},

    {27, XK_minus},
    {24, XK_equal},
    {33, XK_bracketleft},
    {30, XK_bracketright},
    {42, XK_backslash},
    {41, XK_semicolon},
    {39, XK_apostrophe},
    {43, XK_comma},
    {47, XK_period},
    {44, XK_slash},
    {50, XK_grave},
}};

} // namespace

std::optional<quint32> x11KeysymForVirtualKey(quint16 virtualKeyCode)
{
    for (const KeyEntry &entry : keyTable) {
        if (entry.virtualKey == virtualKeyCode)
            return entry.keysym;
    }
    return std::nullopt;
}

std::optional<quint16> virtualKeyForX11Keysym(quint32 keysym)
{
    if (keysym >= XK_A && keysym <= XK_Z)
        keysym += XK_a - XK_A;
    for (const KeyEntry &entry : keyTable) {
        if (entry.keysym == keysym)
            return entry.virtualKey;
    }
    return std::nullopt;
}

QList<quint16> x11MappedVirtualKeys()
{
    QList<quint16> keys;
    keys.reserve(qsizetype(keyTable.size()));
    for (const KeyEntry &entry : keyTable)
        keys.append(entry.virtualKey);
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::optional<quint32> unshiftedX11Keysym(quint32 keycode)
{
    if (keycode == 0 || keycode > 255)
        return std::nullopt;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    if (!symbols)
        return std::nullopt;
    const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(symbols, xcb_keycode_t(keycode), 0);
    xcb_key_symbols_free(symbols);
    if (keysym == XCB_NO_SYMBOL)
        return std::nullopt;
    return keysym;
}
