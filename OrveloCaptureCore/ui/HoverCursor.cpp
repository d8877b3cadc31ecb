#include "ui/HoverCursor.h"

#include <QWidget>

void setHoverCursor(QWidget *widget, Qt::CursorShape cursor)
{
    widget->setCursor(cursor);
}

void clickableCursor(QWidget *widget)
{
    setHoverCursor(widget, Qt::PointingHandCursor);
}
