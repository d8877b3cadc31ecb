#pragma once

#include "tours/TourLocalStep.h"
#include "tours/TourShot.h"

#include <optional>

#include <QList>
#include <QString>

// One recorded step on its way into a new tour, from a push folder or an extension
// hand-over. Absent fields take the defaults of groupStepsIntoShots.
struct IngestStep
{
    QString shotId;
    std::optional<QString> displayType;
    std::optional<QString> content;
    std::optional<QString> trigger;
    std::optional<QString> run;
    std::optional<QString> position;
    std::optional<QString> elementInfo;
    std::optional<bool> fragile;
    std::optional<bool> inModal;
    std::optional<QString> stepUrl;
    std::optional<QString> metaJson;
    std::optional<QString> appName;
    std::optional<double> markerX;
    std::optional<double> markerY;
};

struct GroupedSteps
{
    QList<TourShot> shots;
    QList<TourLocalStep> localSteps;
};

// Shots and numbered steps from recorded steps, in order. A "line_section" step
// becomes a section shot labelled by its trimmed content and makes no step. Every
// other step joins the shot of its shot id, which its first step opens (kind
// "native" or "browser", label and url from that step's address), however far apart
// the steps are. A step's index is its position in `steps`, sections included.
// Unlabelled screenshots become "Screenshot n".
//
// A shot has an original when "<originalsDir>/<shot id>.png" is a regular file; a
// symbolic link does not count, since nothing copies what it points to.
GroupedSteps groupStepsIntoShots(const QList<IngestStep> &steps, const QString &originalsDir);
