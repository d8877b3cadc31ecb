#pragma once

#include <QFont>

// The faces the application ships (see FontRegistrar) and the fonts views use.
enum class OrveloFace { PoppinsRegular, PoppinsSemiBold, PoppinsBold, CutiveMono, RemixIcon };

// Fonts of the design. Sizes are design points: one design point is one logical pixel
// (1/96 in), so a 13-point label is 13 px tall at the usual 96 dpi and grows with the
// desktop's font DPI like every other Qt font.
struct OrveloType
{
    // The desktop's interface font at 13 and 11 design points.
    static QFont body();
    static QFont caption();
    static QFont system(qreal size);

    // The Poppins face for a weight: Bold gives Poppins-Bold, Normal gives
    // Poppins-Regular, and every other weight gives Poppins-SemiBold.
    static QFont poppins(qreal size, QFont::Weight weight);
    static QFont face(OrveloFace face, qreal size);

    // A copy of `font` at a size in design points.
    static QFont sized(QFont font, qreal size);
    // The size of `font` in design points.
    static qreal designSize(const QFont &font);
};
