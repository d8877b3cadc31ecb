#pragma once

#include "ui/Appearance.h"

#include <QColor>

class QWidget;

// One colour per appearance, resolved where it is drawn.
class OVDynamicColor
{
public:
    constexpr OVDynamicColor(QColor light, QColor dark) : m_light(light), m_dark(dark) {}
    // The same colour in both appearances.
    explicit constexpr OVDynamicColor(QColor fixed) : m_light(fixed), m_dark(fixed) {}

    constexpr QColor light() const { return m_light; }
    constexpr QColor dark() const { return m_dark; }

    QColor resolved(Appearance appearance) const
    {
        return appearance == Appearance::Dark ? m_dark : m_light;
    }
    QColor resolved(const QWidget *widget) const { return resolved(appearanceOf(widget)); }

    bool operator==(const OVDynamicColor &other) const
    {
        return m_light == other.m_light && m_dark == other.m_dark;
    }

private:
    QColor m_light;
    QColor m_dark;
};

// Components on the 0-255 scale.
struct OVRgb
{
    double r;
    double g;
    double b;
};

constexpr OVDynamicColor ovDyn(OVRgb light, OVRgb dark)
{
    const auto channel = [](double v) { return int(v + 0.5); };
    return OVDynamicColor(QColor(channel(light.r), channel(light.g), channel(light.b)),
                          QColor(channel(dark.r), channel(dark.g), channel(dark.b)));
}
