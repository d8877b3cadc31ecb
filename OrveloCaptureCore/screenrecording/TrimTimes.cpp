#include "screenrecording/TrimTimes.h"

#include <algorithm>
#include <cmath>

namespace TrimTimes {

QString label(double seconds)
{
    const double shown = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    const auto tenthsInAll = static_cast<long long>(std::floor(shown * 10 + 1e-9));
    const long long whole = tenthsInAll / 10;
    return QStringLiteral("%1:%2.%3")
        .arg(whole / 60)
        .arg(whole % 60, 2, 10, QLatin1Char('0'))
        .arg(tenthsInAll % 10);
}

QString selectedLabel(double trimStart, double trimEnd)
{
    return label(std::max(trimEnd - trimStart, 0.0)) + QStringLiteral(" selected");
}

double clampedSeek(double seconds, double duration)
{
    if (std::isnan(seconds))
        return 0;
    return std::min(std::max(seconds, 0.0), duration);
}

bool playStartsAtTrimStart(double currentTime, double trimStart, double trimEnd)
{
    return trimStart > currentTime || currentTime >= trimEnd - 0.05;
}

} // namespace TrimTimes
