#pragma once

class QWindow;

// Asks the window manager (EWMH) to show `window` on every workspace and to leave it out
// of taskbars and pagers, as a floating bar should be. Best called before the window is
// first shown: managers read these hints when they take a window on; a shown window is
// asked by message instead. False when the application does not run on X11.
bool keepOnAllWorkspaces(QWindow *window);
