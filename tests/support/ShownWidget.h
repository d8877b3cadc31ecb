#pragma once

#include <QApplication>
#include <QWidget>

// The first visible widget of type T: a top-level window or a child of one.
template <typename T> T *shownWidget()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *widget = qobject_cast<T *>(top); widget && widget->isVisible())
            return widget;
        for (T *child : top->findChildren<T *>()) {
            if (child->isVisible())
                return child;
        }
    }
    return nullptr;
}
