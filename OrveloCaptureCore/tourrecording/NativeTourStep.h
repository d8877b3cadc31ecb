#pragma once

#include "foundation/RecordCodec.h"

#include <QString>

#include <optional>

// One step recorded on the desktop while an SOP recording runs, as the browser
// extension reads it: JSON with exactly these keys, optional ones left out when absent
// (never null).
struct NativeTourStep
{
    // A point in the extension's screen coordinates: origin at the bottom-left corner
    // of the primary screen, y growing upwards.
    struct StepPoint
    {
        double x = 0;
        double y = 0;

        static StepPoint decode(const RecordReader &r);
        void encode(RecordWriter &w) const;
        friend bool operator==(const StepPoint &, const StepPoint &) = default;
    };

    QString sessionId;
    qint64 sequence = 0;
    // Base64 of a JPEG of the active display; empty when there is none.
    QString screenshot;
    // "click", "type" or "shortcut".
    QString action;
    QString appName;
    QString windowTitle;
    std::optional<StepPoint> coordinates;     // click steps
    std::optional<QString> typedText;         // type steps
    std::optional<QString> shortcut;          // shortcut steps
    QString description;
    std::optional<QString> pageURL;
    // UTC, "yyyy-MM-ddTHH:mm:ssZ".
    QString timestamp;
    std::optional<double> markerX;            // click steps, percent of the screen's width
    std::optional<double> markerY;            // click steps, percent from the screen's top

    static NativeTourStep decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
    friend bool operator==(const NativeTourStep &, const NativeTourStep &) = default;
};
