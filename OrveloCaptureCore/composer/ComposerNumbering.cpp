#include "composer/ComposerNumbering.h"

#include "foundation/CountedNoun.h"

namespace ComposerNumbering {

QList<CanvasMarker> markerData(const TourLocalMetadata &tour, const QString &shotId,
                               std::optional<int> selectedStepIndex)
{
    QList<CanvasMarker> markers;
    for (const int index : tour.stepIndices(shotId)) {
        const TourLocalStep &step = tour.steps[index];
        markers.append({index, tour.displayNumber(index), step.markerX, step.markerY,
                        selectedStepIndex == index});
    }
    return markers;
}

std::optional<int> initialSelection(const TourLocalMetadata &tour)
{
    for (const TourShot &shot : tour.shots) {
        if (shot.isSection())
            continue;
        const QList<int> onShot = tour.stepIndices(shot.id);
        if (onShot.isEmpty())
            return std::nullopt;
        return onShot.constFirst();
    }
    return std::nullopt;
}

QString countsText(const TourLocalMetadata &tour)
{
    return countedNoun(tour.steps.size(), u"step") + QStringLiteral(" \u00B7 ") +
           countedNoun(tour.screenshotCount(), u"screenshot");
}

std::optional<QString> serverTourText(const TourLocalMetadata &tour)
{
    if (!tour.odooTourId)
        return std::nullopt;
    return QStringLiteral("\u2022 Orvelo Tour #%1").arg(*tour.odooTourId);
}

} // namespace ComposerNumbering
