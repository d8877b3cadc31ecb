#include "capture/OverlayWindow.h"

#include "platform/DesktopCompositing.h"
#include "platform/KeyboardGrab.h"

#include <cstdlib>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace {

// A round trip on the connection the window was unmapped on: when it returns, the X
// server has taken the window off the screen. The capture reads the screen on a
// connection of its own, which the server may serve first while this one still waits.
void waitForServer()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (connection)
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

OverlayWindow::OverlayWindow(const QRect &frame, Backdrop backdrop, QWidget *parent)
    : OverlayWindow(frame, QImage(), backdrop, parent)
{
}

OverlayWindow::OverlayWindow(const QRect &frame, QImage stillImage, Backdrop backdrop, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint),
      m_frame(frame)
{
    // Override-redirect: the window manager neither decorates, moves nor restacks it,
    // so it covers the screen exactly, panels and full-screen windows included.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    const bool translucent = backdrop == Backdrop::Automatic && isCompositingManagerRunning();
    if (translucent)
        setAttribute(Qt::WA_TranslucentBackground);
    else
        m_frozen = stillImage.isNull() ? grabScreenArea(frame) : std::move(stillImage);
    setGeometry(frame);
}

OverlayWindow::~OverlayWindow()
{
    releaseKeyboard();
}

QImage OverlayWindow::grabScreenArea(const QRect &area)
{
    QScreen *screen = QGuiApplication::screenAt(area.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect onScreen = area.translated(-screen->geometry().topLeft());
    return screen->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
        .toImage();
}

void OverlayWindow::showOverlay(bool takeKeyboard)
{
    setGeometry(m_frame);
    show();
    raise();
    // No activation: the keyboard grab brings the keys here, and the application the
    // user was in keeps its focus once the overlay is gone.
    if (takeKeyboard && !m_grab)
        m_grab = std::make_unique<KeyboardGrab>(this);
}

void OverlayWindow::hideOverlay()
{
    releaseKeyboard();
    const bool shown = isVisible();
    hide();
    if (shown)
        waitForServer();
}

bool OverlayWindow::holdsKeyboard() const
{
    return m_grab && m_grab->isHeld();
}

void OverlayWindow::releaseKeyboard()
{
    if (m_grab) {
        m_grab->release();
        m_grab.reset();
    }
}

void OverlayWindow::paintBackdrop(QPainter &painter, const QRect &area) const
{
    if (!m_frozen.isNull()) {
        // The still image holds device pixels; the area is in logical ones.
        const qreal ratio = m_frozen.devicePixelRatio();
        const QRectF source(area.x() * ratio, area.y() * ratio, area.width() * ratio,
                            area.height() * ratio);
        painter.drawImage(QRectF(area), m_frozen, source);
    } else if (!testAttribute(Qt::WA_TranslucentBackground)) {
        // No image of the screen could be taken: a plain dark ground.
        painter.fillRect(area, QColor(20, 22, 28));
    }
}

void OverlayWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (testAttribute(Qt::WA_TranslucentBackground))
        painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintBackdrop(painter, rect());
}

void OverlayWindow::hideEvent(QHideEvent *event)
{
    releaseKeyboard();
    QWidget::hideEvent(event);
}
