#pragma once

#include "annotation/CanvasMarker.h"
#include "tours/TourLocalMetadata.h"

#include <optional>

#include <QList>
#include <QString>

// What the composer derives from a SOP's record on every use, never stored: the step
// markers of a screenshot, the step selected when a SOP opens, and the bottom bar's
// counts. The numbers themselves are the record's (TourLocalMetadata::displayNumber).
namespace ComposerNumbering {

// One marker per step on the shot, in step order, numbered across the whole SOP.
QList<CanvasMarker> markerData(const TourLocalMetadata &tour, const QString &shotId,
                               std::optional<int> selectedStepIndex);

// The first step of the first screenshot, when that screenshot has a step; later
// screenshots are not looked at.
std::optional<int> initialSelection(const TourLocalMetadata &tour);

// "3 steps · 1 screenshot".
QString countsText(const TourLocalMetadata &tour);
// "• Orvelo Tour #<id>" for a SOP on the server.
std::optional<QString> serverTourText(const TourLocalMetadata &tour);

} // namespace ComposerNumbering
