#include "ui/OVButtonStyle.h"

#include "ui/OV.h"
#include "ui/OrveloType.h"

namespace {

constexpr QColor white{255, 255, 255};
constexpr QColor clear{0, 0, 0, 0};

// A pressed coloured button shows its fill at 88 % opacity.
OVDynamicColor faded(const OVDynamicColor &color)
{
    QColor light = color.light();
    QColor dark = color.dark();
    light.setAlphaF(0.88f);
    dark.setAlphaF(0.88f);
    return {light, dark};
}

} // namespace

OVDynamicColor OVButtonStyle::fill() const
{
    switch (kind) {
    case OVButtonKind::normal:
        return OV::surface;
    case OVButtonKind::primary:
        return OV::accent;
    case OVButtonKind::green:
        return OV::green;
    case OVButtonKind::orange:
        return OV::orange;
    case OVButtonKind::red:
        return OV::red;
    }
    return OV::surface;
}

OVDynamicColor OVButtonStyle::pressedFill() const
{
    return kind == OVButtonKind::normal ? OV::hover : faded(fill());
}

OVDynamicColor OVButtonStyle::labelColor() const
{
    switch (kind) {
    case OVButtonKind::normal:
        return OV::ink;
    case OVButtonKind::primary:
        return OV::onAccent;
    case OVButtonKind::green:
    case OVButtonKind::orange:
    case OVButtonKind::red:
        return OVDynamicColor(white);
    }
    return OV::ink;
}

OVDynamicColor OVButtonStyle::border() const
{
    return kind == OVButtonKind::normal ? OV::lineSoft : OVDynamicColor(clear);
}

QFont OVButtonStyle::labelFont() const
{
    return OrveloType::poppins(small ? 12.5 : 13, QFont::Normal);
}

QMarginsF OVButtonStyle::padding() const
{
    const qreal horizontal = iconOnly ? 7 : (small ? 10 : 12);
    const qreal vertical = small ? 4 : 6;
    return {horizontal, vertical, horizontal, vertical};
}
