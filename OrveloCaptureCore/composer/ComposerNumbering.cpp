#include "composer/ComposerNumbering.h"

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
    const auto counted = [](qsizetype count, const char *noun) {
        return QStringLiteral("%1 %2%3")
            .arg(count)
            .arg(QString::fromLatin1(noun), count == 1 ? QString() : QStringLiteral("s"));
    };
    return counted(tour.steps.size(), "step") + QStringLiteral(" \u00B7 ") +
           counted(tour.screenshotCount(), "screenshot");
}

std::optional<QString> serverTourText(const TourLocalMetadata &tour)
{
    if (!tour.odooTourId)
        return std::nullopt;
    return QStringLiteral("\u2022 Orvelo Tour #%1").arg(*tour.odooTourId);
}

} // namespace ComposerNumbering
