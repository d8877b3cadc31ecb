#pragma once

#include "api/RecordedTourRecords.h"

#include <QList>
#include <QString>

struct TourLocalStep;
struct TourShot;

// The step list of a recorded-tour create or update body, from a local SOP's shots
// and steps in their stored order: one row per section shot, one row per step of
// each screenshot shot. A shot's image travels with its first row on a create, when
// it changed, or when the server holds no copy (no attachment id); otherwise every
// row names the server's attachment.
//
// Images are read from `tourFolder`: "annotated/<shot id>.png", else
// "originals/<shot id>.png", and the report image "report/<shot id>.png". Throws
// RecordedTourBodyError when an image that must travel can be read from neither, and
// SopShareRefusedError (CoveredImageMissing) when only the original could travel but
// the shot's saved annotations ("annotation_state/<shot id>.plist") hide part of it.
QList<RecordedTourStep> buildRecordedTourSteps(const QList<TourShot> &shots,
                                               const QList<TourLocalStep> &steps,
                                               const QString &tourFolder, bool forCreate);
