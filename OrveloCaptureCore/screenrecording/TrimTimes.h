#pragma once

#include <QString>

// The trim editor's rules on times, in seconds.
namespace TrimTimes {

// "m:ss.t" with minutes uncapped: 61.25 reads "1:01.2", 3725.5 "62:05.5". The tenths are
// cut, not rounded, with a hair of slack so that 2.3 (held as 2.29999…) reads "0:02.3".
// A time below 0 or not a finite number reads as 0.
QString label(double seconds);

// The length of the range as the middle label shows it: "0:07.5 selected".
QString selectedLabel(double trimStart, double trimEnd);

// Where a seek to `seconds` puts the playhead: within [0, duration].
double clampedSeek(double seconds, double duration);

// Play starts over at the range's start when the playhead is before it, or at or within
// 0.05 s of its end; anywhere else it resumes from the playhead.
bool playStartsAtTrimStart(double currentTime, double trimStart, double trimEnd);

} // namespace TrimTimes
