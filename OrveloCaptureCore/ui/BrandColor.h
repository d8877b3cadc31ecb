#pragma once

#include <QColor>

// Fixed sRGB brand colours; unlike the OV tokens they do not follow the appearance.
struct BrandColor
{
    static constexpr QColor orveloNavy{36, 60, 92};
    static constexpr QColor orveloOrvOrange{253, 87, 29};
    static constexpr QColor orveloSky{84, 196, 252};
    static constexpr QColor orveloIce{221, 235, 243};
    static constexpr QColor orveloHairline{233, 236, 239};
    static constexpr QColor orveloBlue = orveloSky;
};
