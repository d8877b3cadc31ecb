#pragma once

#include "foundation/RecordCodec.h"

#include <optional>

#include <QList>
#include <QString>

// One numbered step of a local SOP. The server's step fields (trigger, run,
// position, elementInfo, fragile, inModal, metaJson) are kept as received and sent
// back unchanged.
struct TourLocalStep
{
    int index = 0; // given at creation; moving a step never renumbers it
    QString displayType;
    QString content;
    QString trigger;
    QString run;
    QString position;
    QString elementInfo;
    bool fragile = false;
    bool inModal = false;
    QString stepUrl;
    QString metaJson;
    QString appName;
    bool hasOriginal = false;
    bool hasAnnotated = false;
    std::optional<qint64> screenshotStagingId;
    std::optional<qint64> odooStepId;
    bool isDirtyScreenshot = false;
    QString shotId;     // may name no shot: such a step belongs to none
    double markerX = 0; // percent of the screenshot's width, from the left
    double markerY = 0; // percent of its height, from the top

    friend bool operator==(const TourLocalStep &, const TourLocalStep &) = default;
    static TourLocalStep decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// Moves the step at `from` to stand directly before the step now at `toBefore`,
// joining that step's shot. Returns the moved step's new position, or nothing (and
// the list unchanged) when a position is out of range or both are the same.
std::optional<qsizetype> moveStep(QList<TourLocalStep> &steps, qsizetype from, qsizetype toBefore);

// Moves the step at `from` behind the last step of `shotId`, or to the end when that
// shot has no other step, and attaches it to that shot. Returns the new position, or
// nothing when `from` is out of range.
std::optional<qsizetype> moveStepToEndOfShot(QList<TourLocalStep> &steps, qsizetype from,
                                             const QString &shotId);
