// TrimExport's arithmetic, which needs no libav: built into the application and into
// the media module alike.

#include "recording/TrimExport.h"

#include <algorithm>
#include <cmath>

double TrimExport::usableDuration(double seconds)
{
    return std::isfinite(seconds) ? std::max(seconds, shortestDuration) : shortestDuration;
}

QList<double> TrimExport::thumbnailTimes(double duration)
{
    const double d = usableDuration(duration);
    QList<double> times;
    for (int i = 0; i < thumbnailCount; ++i)
        times.append(i * d / (thumbnailCount - 1));
    return times;
}
