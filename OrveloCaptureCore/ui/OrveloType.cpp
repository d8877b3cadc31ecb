#include "ui/OrveloType.h"

#include "ui/FontRegistrar.h"

#include <QFontDatabase>

namespace {

// Qt point sizes are 1/72 in; design points are 1/96 in.
constexpr qreal qtPointsPerDesignPoint = 72.0 / 96.0;

} // namespace

QFont OrveloType::body()
{
    return system(13);
}

QFont OrveloType::caption()
{
    return system(11);
}

QFont OrveloType::system(qreal size)
{
    return sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), size);
}

QFont OrveloType::poppins(qreal size, QFont::Weight weight)
{
    if (weight == QFont::Bold)
        return face(OrveloFace::PoppinsBold, size);
    if (weight == QFont::Normal)
        return face(OrveloFace::PoppinsRegular, size);
    return face(OrveloFace::PoppinsSemiBold, size);
}

QFont OrveloType::face(OrveloFace face, qreal size)
{
    // The faces exist once registered; the first view that asks registers them (the
    // font database's first use is some 7 ms that a start without a window spares).
    FontRegistrar::registerAll();
    // The shipped SemiBold file names its own family "Poppins SemiBold" (regular style),
    // while Regular and Bold share the family "Poppins".
    QFont font;
    switch (face) {
    case OrveloFace::PoppinsRegular:
        font.setFamilies({QStringLiteral("Poppins")});
        font.setWeight(QFont::Normal);
        break;
    case OrveloFace::PoppinsSemiBold:
        font.setFamilies({QStringLiteral("Poppins SemiBold")});
        font.setWeight(QFont::Normal);
        break;
    case OrveloFace::PoppinsBold:
        font.setFamilies({QStringLiteral("Poppins")});
        font.setWeight(QFont::Bold);
        break;
    case OrveloFace::CutiveMono:
        font.setFamilies({QStringLiteral("Cutive Mono")});
        font.setStyleHint(QFont::Monospace);
        break;
    case OrveloFace::RemixIcon:
        font.setFamilies({QStringLiteral("remixicon")});
        break;
    }
    font.setStyle(QFont::StyleNormal);
    return sized(font, size);
}

QFont OrveloType::sized(QFont font, qreal size)
{
    font.setPointSizeF(size * qtPointsPerDesignPoint);
    return font;
}

qreal OrveloType::designSize(const QFont &font)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() / qtPointsPerDesignPoint;
}
