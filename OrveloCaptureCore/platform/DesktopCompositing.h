#pragma once

// Whether a compositing manager runs on the X display named by $DISPLAY: only then
// can a window be translucent over the desktop. Overlays that dim the screen draw
// over a still image of it otherwise. False without an X display.
bool isCompositingManagerRunning();
