#pragma once

// What a drag on the selection moves: the whole selection (`body`), an end of an
// arrow or line, a callout's tail tip, or one of the eight box handles.
enum class SelectionHandle : int {
    body,
    start,
    end,
    tip,
    topLeft,
    top,
    topRight,
    right,
    bottomRight,
    bottom,
    bottomLeft,
    left,
};
