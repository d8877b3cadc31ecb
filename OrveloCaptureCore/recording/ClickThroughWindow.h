#pragma once

#include <QRegion>
#include <QWidget>

class QScreen;

// A window drawn over the desktop that never takes the pointer or the keyboard: clicks
// go to whatever lies beneath it (an empty X input shape). Where a compositing manager
// runs it is translucent. Without one, an X window cannot be see-through, so it shows
// only the region it draws (a shape mask) and draws that solid; what it leaves out is
// never painted black over the screen.
class ClickThroughWindow : public QWidget
{
    Q_OBJECT
public:
    enum class Placement {
        // Outside the window manager's care (override-redirect), above every managed
        // window: the full-screen overlays and the region border.
        AboveEverything,
        // A tool window kept on top and on every workspace: the keystroke panel.
        FloatingPanel,
    };

    explicit ClickThroughWindow(Placement placement, QWidget *parent = nullptr);

    // Decided when the window is made: a manager started later changes nothing.
    bool isTranslucent() const { return m_translucent; }

    // Without a compositing manager, the part of the window that shows; with one, the
    // whole window shows and this does nothing. An empty region hides everything.
    void setDrawnRegion(const QRegion &region);
    QRegion drawnRegion() const { return m_drawn; }

    // The screen the user works on: the one of the application's active window, else
    // the primary screen.
    static QScreen *mainScreen();

private:
    bool m_translucent;
    QRegion m_drawn;
};
