#pragma once

#include "foundation/RecordCodec.h"
#include "tours/IngestStep.h"

#include <optional>

#include <QList>
#include <QString>

// The "metadata.json" of a push folder, written by the browser extension's host when
// a recording is finalised. Keys are lower camel case except a step's "marker_x" and
// "marker_y". "pushId", "url", "steps" and each step's "shotId" are required; a key
// present with another type refuses the whole file; other keys are ignored.
struct PushDirMetadata
{
    QString pushId;
    QString url; // where the recording started; may be empty
    std::optional<QString> name;
    std::optional<QString> summary;
    std::optional<QString> description;
    QList<IngestStep> steps; // in recording order; several may share a shot

    static PushDirMetadata decode(const RecordReader &r);
};
