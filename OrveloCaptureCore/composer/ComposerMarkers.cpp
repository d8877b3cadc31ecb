#include "composer/ComposerSession.h"
#include "ui/BrandColor.h"
#include "ui/ColorHex.h"

#include <algorithm>
#include <cmath>

namespace {

// A position as the record keeps it: percent of the image, never outside it. NaN, which
// JSON cannot carry, counts as the top or left edge.
double percentOfImage(double value)
{
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 100.0);
}

} // namespace

void ComposerSession::setMarker(int globalIndex, double x, double y)
{
    if (globalIndex < 0 || globalIndex >= int(metadata().steps.size()))
        return;
    const double markerX = percentOfImage(x);
    const double markerY = percentOfImage(y);
    edit([globalIndex, markerX, markerY](TourLocalMetadata &tour) {
        tour.steps[globalIndex].markerX = markerX;
        tour.steps[globalIndex].markerY = markerY;
    });
}

int ComposerSession::markerRadius() const
{
    return metadata().markerRadius;
}

void ComposerSession::setMarkerRadius(int radius)
{
    // The toolbar's slider sets the range; the canvas draws at least its own minimum.
    edit([radius](TourLocalMetadata &tour) { tour.markerRadius = radius; });
}

QColor ComposerSession::markerColor() const
{
    return colorFromHex(metadata().markerColorHex).value_or(BrandColor::orveloOrvOrange);
}

void ComposerSession::setMarkerColor(const QColor &color)
{
    const QString hex = hexString(color).value_or(TourLocalMetadata::defaultMarkerColorHex);
    edit([hex](TourLocalMetadata &tour) { tour.markerColorHex = hex; });
}

void ComposerSession::markDocumentEdited()
{
    // A drawing restored while the SOP opens is not a change of the user's.
    if (!m_didLoad)
        return;
    const bool changed = !m_hasUnsavedChanges || !metadata().needsSync;
    working().needsSync = true;
    m_hasUnsavedChanges = true;
    if (changed)
        Q_EMIT stateChanged();
}
