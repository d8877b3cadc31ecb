#pragma once

// A numbered tour-step badge laid over a shot, placed in percent (0...100) of the
// fitted image rectangle.
struct CanvasMarker
{
    int globalIndex = 0; // the step's index in the whole SOP, reported back by the canvas
    int number = 0;      // printed in the badge
    double x = 0;
    double y = 0;
    bool selected = false; // drawn with a thicker rim

    friend bool operator==(const CanvasMarker &, const CanvasMarker &) = default;
};
