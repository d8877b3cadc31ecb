#pragma once

#include <Qt>

class QWidget;

// Shows `cursor` while the pointer is over `widget`. Qt keeps the cursor per widget and
// brings back the one underneath when the pointer leaves or the widget goes away, so
// the pointer is never left changed by a control that disappeared under it.
void setHoverCursor(QWidget *widget, Qt::CursorShape cursor);

// The pointing hand over anything clickable.
void clickableCursor(QWidget *widget);
