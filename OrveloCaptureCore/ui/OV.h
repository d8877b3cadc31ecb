#pragma once

#include "ui/OVDynamicColor.h"

// The colour tokens every window draws with; each has a light and a dark value.
struct OV
{
    static constexpr OVDynamicColor ink = ovDyn({43, 43, 48}, {233, 231, 224});
    static constexpr OVDynamicColor inkSoft = ovDyn({91, 91, 102}, {179, 177, 170});
    static constexpr OVDynamicColor inkFaint = ovDyn({138, 138, 149}, {130, 130, 124});
    // Deliberately as dark as ink in the light appearance.
    static constexpr OVDynamicColor line = ovDyn({43, 43, 48}, {201, 199, 192});
    static constexpr OVDynamicColor lineSoft = ovDyn({185, 185, 194}, {85, 85, 93});
    static constexpr OVDynamicColor paper = ovDyn({244, 241, 234}, {35, 36, 42});
    static constexpr OVDynamicColor surface = ovDyn({251, 250, 246}, {44, 45, 52});
    static constexpr OVDynamicColor surface2 = ovDyn({239, 236, 228}, {52, 53, 61});
    static constexpr OVDynamicColor surface3 = ovDyn({230, 226, 216}, {61, 62, 71});
    static constexpr OVDynamicColor hover = ovDyn({231, 227, 216}, {65, 66, 75});
    static constexpr OVDynamicColor navy = ovDyn({36, 60, 92}, {36, 60, 92});
    static constexpr OVDynamicColor accent = ovDyn({36, 60, 92}, {84, 196, 252});
    static constexpr OVDynamicColor orange = ovDyn({253, 87, 29}, {253, 87, 29});
    static constexpr OVDynamicColor sky = ovDyn({47, 127, 196}, {108, 182, 238});
    static constexpr OVDynamicColor skySoft = ovDyn({207, 226, 242}, {43, 71, 97});
    static constexpr OVDynamicColor green = ovDyn({31, 138, 91}, {31, 138, 91});
    static constexpr OVDynamicColor red = ovDyn({208, 64, 47}, {208, 64, 47});
    static constexpr OVDynamicColor amber = ovDyn({214, 138, 19}, {214, 138, 19});
    static constexpr OVDynamicColor onAccent = ovDyn({255, 255, 255}, {16, 32, 46});
};
