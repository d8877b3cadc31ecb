#include "platform/DesktopCompositing.h"

#include <cstdlib>
#include <xcb/xcb.h>

#include <QByteArray>

bool isCompositingManagerRunning()
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    // The manager owns the selection _NET_WM_CM_S<screen> (EWMH).
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    bool running = false;
    auto *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()),
        nullptr);
    if (atom) {
        auto *owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        running = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        std::free(atom);
    }
    xcb_disconnect(connection);
    return running;
}
