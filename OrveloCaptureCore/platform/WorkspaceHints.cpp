#include "platform/WorkspaceHints.h"

#include "platform/XcbReply.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>

namespace {

constexpr quint32 allDesktops = 0xFFFFFFFF;
// _NET_WM_STATE client messages: add, and the request comes from an application.
constexpr quint32 stateAdd = 1;
constexpr quint32 sourceApplication = 1;

enum HintAtom { HintState, HintSticky, HintSkipTaskbar, HintSkipPager, HintDesktop, HintAtomCount };

std::array<xcb_atom_t, HintAtomCount> internAtoms(xcb_connection_t *connection)
{
    static constexpr const char *names[HintAtomCount] = {
        "_NET_WM_STATE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
        "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_DESKTOP"};
    std::array<xcb_intern_atom_cookie_t, HintAtomCount> cookies;
    for (int i = 0; i < HintAtomCount; ++i)
        cookies[i] = xcb_intern_atom(connection, 0, uint16_t(qstrlen(names[i])), names[i]);
    std::array<xcb_atom_t, HintAtomCount> atoms{};
    for (int i = 0; i < HintAtomCount; ++i) {
        XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, cookies[i], nullptr));
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return atoms;
}

xcb_window_t rootOf(xcb_connection_t *connection, xcb_window_t window)
{
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    return geometry ? geometry->root : xcb_window_t(XCB_WINDOW_NONE);
}

void sendToRoot(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t type,
                std::array<quint32, 5> data)
{
    const xcb_window_t root = rootOf(connection, window);
    if (root == XCB_WINDOW_NONE)
        return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    for (size_t i = 0; i < data.size(); ++i)
        message.data.data32[i] = data[i];
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
}

} // namespace

bool keepOnAllWorkspaces(QWindow *window)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window)
        return false;
    xcb_connection_t *connection = x11->connection();
    // Qt's own connection, so these requests reach the server after the window's creation
    // and before Qt maps it.
    const auto id = xcb_window_t(window->winId());
    const auto atoms = internAtoms(connection);
    for (xcb_atom_t atom : atoms) {
        if (atom == XCB_ATOM_NONE)
            return false;
    }

    if (window->isVisible()) {
        // A managed window's state belongs to the manager; it changes it on request.
        sendToRoot(connection, id, atoms[HintState],
                   {stateAdd, atoms[HintSticky], XCB_ATOM_NONE, sourceApplication, 0});
        sendToRoot(connection, id, atoms[HintState],
                   {stateAdd, atoms[HintSkipTaskbar], atoms[HintSkipPager], sourceApplication, 0});
        sendToRoot(connection, id, atoms[HintDesktop], {allDesktops, sourceApplication, 0, 0, 0});
        xcb_flush(connection);
        return true;
    }

    // Keep what is already set: Qt merges its own states into this list when it maps.
    QList<xcb_atom_t> states;
    XcbReply<xcb_get_property_reply_t> current(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, atoms[HintState], XCB_ATOM_ATOM, 0, 1024),
        nullptr));
    if (current && current->type == XCB_ATOM_ATOM && current->format == 32) {
        const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(current.get()));
        const int count = xcb_get_property_value_length(current.get()) / int(sizeof(xcb_atom_t));
        states = QList<xcb_atom_t>(values, values + count);
    }
    for (xcb_atom_t wanted : {atoms[HintSticky], atoms[HintSkipTaskbar], atoms[HintSkipPager]}) {
        if (!states.contains(wanted))
            states.append(wanted);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atoms[HintState], XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.constData());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atoms[HintDesktop],
                        XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(connection);
    return true;
}
