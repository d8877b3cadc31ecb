#pragma once

#include "composer/ComposerPopover.h"
#include "composer/ScreenshotSource.h"

#include <QList>

#include <functional>

class QAbstractButton;
class QStackedWidget;

// Where a screenshot comes from, in two pages below the control that opened it: the
// first offers a capture or a file, the second the three captures with their hotkeys.
// It opens on the first page every time. A pick closes it before the choice runs.
class ScreenshotSourcePopover : public ComposerPopover
{
    Q_OBJECT
public:
    struct Options
    {
        // The captures can be taken; without it their rows are disabled.
        bool canCapture = false;
        // The hotkey of each capture as shown; "—" where unbound.
        QString fullScreenShortcut;
        QString areaShortcut;
        QString windowShortcut;
        // Runs once the popover has closed.
        std::function<void(ScreenshotSource)> onPick;
    };

    static constexpr int width = 248;

    ScreenshotSourcePopover(QWidget *anchor, Options options);

    bool showsCapturePage() const;
    // The row titled `title` on either page ("Capture", "Import file…", "Back",
    // "Full Screen", "Area", "Window"), for tests.
    QAbstractButton *row(const QString &title) const;

private:
    QWidget *makeRootPage();
    QWidget *makeCapturePage();
    void pick(ScreenshotSource source);

    Options m_options;
    QStackedWidget *m_pages;
    QList<QAbstractButton *> m_rows;
};
