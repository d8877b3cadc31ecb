#include "platform/X11ScreenFlash.h"

#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <memory>

namespace {

constexpr std::chrono::milliseconds fadeStep{16};
// The input shape kind of the SHAPE extension, which XFixes regions can set.
constexpr uint8_t inputShape = 2;

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void setOpacity(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t atom, double opacity)
{
    if (atom == XCB_ATOM_NONE)
        return;
    const auto value = uint32_t(std::clamp(opacity, 0.0, 1.0) * 0xffffffffu);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom, XCB_ATOM_CARDINAL, 32, 1, &value);
}

} // namespace

bool flashScreenArea(const QRect &area, double opacity, std::chrono::milliseconds hold,
                     std::chrono::milliseconds fade)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || area.isEmpty())
        return false;
    // Qt's own connection: it lives as long as the application and Qt keeps it flushed.
    xcb_connection_t *connection = x11->connection();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return false;

    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t values[] = {screen->white_pixel, 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(area.x()), int16_t(area.y()),
                      uint16_t(area.width()), uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    const QByteArray name = screenFlashWindowName.toUtf8();
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(name.size()), name.constData());
    const xcb_atom_t opacityAtom = internAtom(connection, "_NET_WM_WINDOW_OPACITY");
    setOpacity(connection, window, opacityAtom, opacity);
    // An empty input shape: clicks reach whatever is underneath.
    const xcb_xfixes_region_t region = xcb_generate_id(connection);
    xcb_xfixes_create_region(connection, region, 0, nullptr);
    xcb_xfixes_set_window_shape_region(connection, window, inputShape, 0, 0, region);
    xcb_xfixes_destroy_region(connection, region);
    xcb_map_window(connection, window);
    xcb_flush(connection);

    // The fade runs on the GUI thread's timers, a property change per step.
    auto *timer = new QTimer(qGuiApp);
    timer->setInterval(fadeStep);
    const int steps = std::max(1, int(fade / fadeStep));
    auto step = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        if (++*step >= steps) {
            timer->stop();
            xcb_destroy_window(connection, window);
            xcb_flush(connection);
            timer->deleteLater();
            return;
        }
        setOpacity(connection, window, opacityAtom, opacity * (1.0 - double(*step) / steps));
        xcb_flush(connection);
    });
    QTimer::singleShot(hold, timer, [timer] { timer->start(); });
    return true;
}
