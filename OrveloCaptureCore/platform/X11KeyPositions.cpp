#include "platform/X11KeyPositions.h"

namespace {

// X servers with the evdev driver number keys by the kernel's key codes plus 8.
constexpr quint32 evdevOffset = 8;

struct KeyPosition
{
    quint16 evdevCode;
    quint16 virtualKey;
};

// A US ANSI keyboard, row by row, then the navigation block, the keypad and the keys
// beyond F12; the one key an ISO keyboard adds has its own code. PC keys that have no
// virtual code of their own take the code of the key in their place on the extended
// keyboard the codes come from: Insert is Help, Print Screen, Scroll Lock and Pause are
// F13-F15, Num Lock is the keypad's Clear.
constexpr KeyPosition positions[] = {
    {1, 53},                                       // Escape
    {59, 122},  {60, 120},  {61, 99},   {62, 118}, // F1-F4
    {63, 96},   {64, 97},   {65, 98},   {66, 100}, // F5-F8
    {67, 101},  {68, 109},  {87, 103},  {88, 111}, // F9-F12
    {99, 105},                                     // Print Screen
    {70, 107},                                     // Scroll Lock
    {119, 113},                                    // Pause

    {41, 50},                                                 // `
    {2, 18},    {3, 19},    {4, 20},    {5, 21},    {6, 23},  // 1-5
    {7, 22},    {8, 26},    {9, 28},    {10, 25},   {11, 29}, // 6-0
    {12, 27},                                                 // -
    {13, 24},                                                 // =
    {14, 51},                                                 // Backspace

    {15, 48},                                                 // Tab
    {16, 12},   {17, 13},   {18, 14},   {19, 15},   {20, 17}, // Q W E R T
    {21, 16},   {22, 32},   {23, 34},   {24, 31},   {25, 35}, // Y U I O P
    {26, 33},                                                 // [
    {27, 30},                                                 // ]
    {43, 42},                                                 // backslash

    {58, 57},                                                // Caps Lock
    {30, 0},    {31, 1},    {32, 2},    {33, 3},    {34, 5}, // A S D F G
    {35, 4},    {36, 38},   {37, 40},   {38, 37},            // H J K L
    {39, 41},                                                // ;
    {40, 39},                                                // '
    {28, 36},                                                // Return

    {42, 56}, // left Shift
    {86, 10}, // the key an ISO keyboard adds right of it
    {44, 6},    {45, 7},    {46, 8},    {47, 9},    {48, 11}, // Z X C V B
    {49, 45},   {50, 46},                                     // N M
    {51, 43},                                                 // ,
    {52, 47},                                                 // .
    {53, 44},                                                 // /
    {54, 60},                                                 // right Shift

    {29, 55},   // left Ctrl
    {125, 59},  // left Super
    {56, 58},   // left Alt
    {57, 49},   // Space
    {100, 61},  // right Alt
    {126, 62},  // right Super
    {127, 110}, // Menu
    {97, 54},   // right Ctrl

    {110, 114}, // Insert
    {102, 115}, // Home
    {104, 116}, // Page Up
    {111, 117}, // Delete
    {107, 119}, // End
    {109, 121}, // Page Down
    {105, 123}, // Left
    {106, 124}, // Right
    {108, 125}, // Down
    {103, 126}, // Up

    {69, 71},                                                 // Num Lock
    {98, 75},                                                 // keypad /
    {55, 67},                                                 // keypad *
    {74, 78},                                                 // keypad -
    {78, 69},                                                 // keypad +
    {96, 76},                                                 // keypad Enter
    {83, 65},                                                 // keypad .
    {117, 81},                                                // keypad =
    {82, 82},   {79, 83},   {80, 84},   {81, 85},   {75, 86}, // keypad 0-4
    {76, 87},   {77, 88},   {71, 89},   {72, 91},   {73, 92}, // keypad 5-9

    {183, 105}, {184, 107}, {185, 113}, {186, 106}, // F13-F16
    {187, 64},  {188, 79},  {189, 80},  {190, 90},  // F17-F20

    {113, 74}, // Mute
    {114, 73}, // Volume Down
    {115, 72}, // Volume Up
};

} // namespace

std::optional<quint16> virtualKeyForX11Keycode(quint32 keycode)
{
    if (keycode < evdevOffset)
        return std::nullopt;
    const quint32 evdevCode = keycode - evdevOffset;
    for (const KeyPosition &position : positions) {
        if (position.evdevCode == evdevCode)
            return position.virtualKey;
    }
    return std::nullopt;
}
