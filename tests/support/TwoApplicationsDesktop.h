#pragma once

#include "platform/ScreenCapture.h"
#include "support/X11TestDesktop.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QList>
#include <QProcess>

#include <memory>

// Real windows of two stand-in applications on the test display, beside the X11 screen
// capture: two processes that only sleep own them, so the desktop tells the
// applications apart. The pointer waits in the screen's bottom-right corner, away from
// the windows. Fixtures derive from it.
class TwoApplicationsDesktop
{
protected:
    // False without an X display: the test skips.
    bool setUpDesktop()
    {
        if (QGuiApplication::platformName() != u"xcb")
            return false;
        desktop = std::make_unique<X11TestDesktop>();
        screen = makeX11ScreenCapture();
        desktop->warpPointer(QPoint(1435, 895));
        for (QProcess *p : {&appA, &appB}) {
            p->start(QStringLiteral("sleep"), {QStringLiteral("300")});
            p->waitForStarted();
        }
        return true;
    }

    void tearDownDesktop()
    {
        if (desktop) {
            for (const auto &w : std::as_const(opened))
                desktop->close(w);
        }
        for (QProcess *p : {&appA, &appB}) {
            p->kill();
            p->waitForFinished();
        }
    }

    // A window of `owner` showing `picture`, closed at tear-down.
    X11TestDesktop::Window openWindow(const QImage &picture, QPoint at, QProcess &owner, const QString &app,
                                      const QString &title)
    {
        const auto w = desktop->open(picture, at, title, owner.processId(), app);
        opened.append(w);
        return w;
    }

    // The screen capture's listing of `w`; an empty one, and a test failure, when it is
    // not listed.
    ScreenWindow listed(const X11TestDesktop::Window &w)
    {
        for (const ScreenWindow &window : screen->shareableContent(true, true).windows) {
            if (window.windowID == w.id)
                return window;
        }
        ADD_FAILURE() << "window not listed";
        return {};
    }

    std::unique_ptr<X11TestDesktop> desktop;
    std::shared_ptr<ScreenCapture> screen;
    QProcess appA;
    QProcess appB;
    QList<X11TestDesktop::Window> opened;
};
