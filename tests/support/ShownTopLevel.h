#pragma once

#include <QApplication>
#include <QWidget>

// The first top-level widget of type T on screen, or null.
template <typename T> T *shownTopLevel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *match = qobject_cast<T *>(widget); match && match->isVisible())
            return match;
    }
    return nullptr;
}
