#pragma once

#include <QRect>
#include <QString>

#include <chrono>

// A white sheet over an area of the screen for a moment, as after a screenshot. The X
// server paints it (it is the window's background colour), so showing and removing it
// costs the GUI thread no drawing: a widget over a 4K screen spends tens of
// milliseconds painting and sending its pixels. Clicks pass through it; it fades out
// where a compositing manager honours window opacity, else it simply goes.
//
// Answers false, showing nothing, where the application has no X11 connection.
bool flashScreenArea(const QRect &area, double opacity, std::chrono::milliseconds hold,
                     std::chrono::milliseconds fade);

// The WM_NAME of the sheet's window, for those who look for it on the screen.
inline const QString screenFlashWindowName = QStringLiteral("captureFlash");
