#pragma once

#include "tours/TourLocalStep.h"
#include "tours/TourShot.h"

// Screenshots and steps of a tour with only what a test of their order looks at.
namespace tourparts {

// A screenshot of `kind` ("browser" unless named), nothing else set.
inline TourShot shot(const char *id, const char *kind = "browser")
{
    TourShot made;
    made.id = QString::fromUtf8(id);
    made.kindRaw = QString::fromUtf8(kind);
    return made;
}

// A step on screenshot `shotId`, its marker at (x, y).
inline TourLocalStep step(const char *shotId, double x = 0, double y = 0)
{
    TourLocalStep made;
    made.shotId = QString::fromUtf8(shotId);
    made.markerX = x;
    made.markerY = y;
    return made;
}

} // namespace tourparts
