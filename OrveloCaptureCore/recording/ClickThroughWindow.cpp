#include "recording/ClickThroughWindow.h"

#include "platform/DesktopCompositing.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

ClickThroughWindow::ClickThroughWindow(QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint |
                          Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                          Qt::NoDropShadowWindowHint),
      m_translucent(isCompositingManagerRunning())
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    if (m_translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        setAttribute(Qt::WA_NoSystemBackground);
        // Nothing shows until the owner says what it draws.
        setMask(QRegion(-1, -1, 1, 1));
    }
}

void ClickThroughWindow::setDrawnRegion(const QRegion &region)
{
    if (m_translucent || region == m_drawn)
        return;
    m_drawn = region;
    // An empty mask would mean "no mask"; a pixel outside the window shows nothing.
    setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
}

QScreen *ClickThroughWindow::mainScreen()
{
    if (QWindow *active = QGuiApplication::focusWindow(); active && active->screen())
        return active->screen();
    return QGuiApplication::primaryScreen();
}
