#pragma once

#include <QRegion>
#include <QWidget>

class QScreen;

// A window drawn over the desktop that never takes the pointer or the keyboard: clicks
// go to whatever lies beneath it (an empty X input shape). It stays out of the window
// manager's hands (override-redirect): a manager frames the windows it takes on, and
// its frame would catch the clicks; unmanaged, the window is also on every workspace
// and above the managed windows. Where a compositing manager
// runs it is translucent. Without one, an X window cannot be see-through, so it shows
// only the region it draws (a shape mask) and draws that solid; what it leaves out is
// never painted black over the screen.
class ClickThroughWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ClickThroughWindow(QWidget *parent = nullptr);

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
