#pragma once

#include "ui/OVDynamicColor.h"

#include <QFont>
#include <QMarginsF>

enum class OVButtonKind { normal, primary, green, orange, red };

// The look of a kit button: colours by kind, metrics by size. `iconOnly` narrows only
// the horizontal padding.
struct OVButtonStyle
{
    OVButtonKind kind = OVButtonKind::normal;
    bool small = false;
    bool iconOnly = false;

    static constexpr qreal cornerRadius = 8;
    static constexpr qreal borderWidth = 1;

    OVDynamicColor fill() const;
    OVDynamicColor pressedFill() const;
    OVDynamicColor labelColor() const;
    // Transparent for every kind but normal.
    OVDynamicColor border() const;

    QFont labelFont() const;
    // Padding around the label, in design points.
    QMarginsF padding() const;

    bool operator==(const OVButtonStyle &) const = default;
};
