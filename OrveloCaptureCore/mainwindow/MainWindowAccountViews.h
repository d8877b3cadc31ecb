#pragma once

#include "shell/MainSection.h"

#include <QString>

#include <functional>

class QWidget;

// The account subsystem's views that the main window places. A factory left empty
// leaves its spot empty.
struct MainWindowAccountViews
{
    // The sign-in screen, shown in the content area while nobody is signed in.
    std::function<QWidget *(QWidget *parent)> makeLoginView;
    // The signed-out invitation of one section, shown once its rail button is clicked.
    std::function<QWidget *(MainSection section, QWidget *parent)> makePlaceholderView;
    // The avatar button with the account menu at the foot of the rail. Built again
    // whenever the connection or the timer changes, with the stored user name and
    // server address (each empty when absent) and whether a timer runs.
    std::function<QWidget *(const QString &userName, const QString &serverURL, bool isTracking,
                            QWidget *parent)>
        makeAvatarButton;
};
