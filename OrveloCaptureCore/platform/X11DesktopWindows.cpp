#include "platform/X11DesktopWindows.h"

#include "platform/ActiveApplicationSource.h"
#include "platform/XcbReply.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <QCoreApplication>

namespace {

// Window classes come from any X client; the cache of their names stays small.
constexpr qsizetype maxCachedApplicationNames = 256;
// Titles are short; a longer property is cut here.
constexpr quint32 titleLongs = 1024;
// Reparenting window managers put the client one or two levels below the frame.
constexpr int clientSearchDepth = 3;

} // namespace

X11DesktopWindows::X11DesktopWindows() = default;

X11DesktopWindows::~X11DesktopWindows()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11DesktopWindows::connect()
{
    if (m_connection && !xcb_connection_has_error(m_connection))
        return true;
    if (m_connection) {
        // The display went away; connect afresh.
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        m_atoms.clear();
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        return false;
    }
    m_connection = connection;
    m_root = it.data->root;
    const xcb_query_extension_reply_t *res = xcb_get_extension_data(m_connection, &xcb_res_id);
    m_resourceExtension = res && res->present;
    return true;
}

quint32 X11DesktopWindows::atom(const char *name)
{
    const QByteArray key(name);
    if (auto found = m_atoms.constFind(key); found != m_atoms.cend())
        return *found;
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name),
        nullptr));
    const quint32 value = reply ? reply->atom : quint32(XCB_ATOM_NONE);
    if (reply)
        m_atoms.insert(key, value);
    return value;
}

std::optional<QByteArray> X11DesktopWindows::property(quint32 window, quint32 atom, quint32 type,
                                                      quint32 longs)
{
    if (atom == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_generic_error_t *error = nullptr;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, atom, type, 0, longs), &error));
    std::free(error);
    // A window may close between two questions about it.
    if (!reply || reply->format == 0 || (type != XCB_GET_PROPERTY_TYPE_ANY && reply->type != type))
        return std::nullopt;
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

std::optional<qint64> X11DesktopWindows::clientProcess(quint32 window)
{
    if (!m_resourceExtension)
        return std::nullopt;
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    XcbReply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(
        m_connection, xcb_res_query_client_ids(m_connection, 1, &spec), nullptr));
    if (!reply)
        return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) >= 1)
            return qint64(*xcb_res_client_id_value_value(it.data));
    }
    return std::nullopt;
}

DesktopWindow X11DesktopWindows::describe(quint32 window)
{
    DesktopWindow described;
    described.id = window;

    // "instance\0class\0"; the class names the application.
    if (const auto wmClass = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256)) {
        const QList<QByteArray> parts = wmClass->split('\0');
        if (parts.size() >= 2 && !parts.at(1).isEmpty())
            described.windowClass = QString::fromLocal8Bit(parts.at(1));
        else if (!parts.isEmpty())
            described.windowClass = QString::fromLocal8Bit(parts.first());
    }
    if (!described.windowClass.isEmpty()) {
        auto name = m_applicationNames.constFind(described.windowClass);
        if (name == m_applicationNames.cend()) {
            if (m_applicationNames.size() >= maxCachedApplicationNames)
                m_applicationNames.clear();
            name = m_applicationNames.insert(described.windowClass,
                                             applicationNameForClass(described.windowClass));
        }
        described.applicationName = *name;
    }

    const quint32 utf8 = atom("UTF8_STRING");
    if (const auto title = property(window, atom("_NET_WM_NAME"), utf8, titleLongs);
        title && !title->isEmpty()) {
        described.title = QString::fromUtf8(*title);
    } else if (const auto latin1 =
                   property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, titleLongs)) {
        described.title = QString::fromLatin1(*latin1);
    } else if (const auto legacy = property(window, XCB_ATOM_WM_NAME, utf8, titleLongs)) {
        described.title = QString::fromUtf8(*legacy);
    }

    if (const auto pid = property(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
        pid && pid->size() == 4) {
        quint32 value = 0;
        std::memcpy(&value, pid->constData(), 4);
        described.processId = qint64(value);
    } else {
        described.processId = clientProcess(window);
    }
    return described;
}

quint32 X11DesktopWindows::clientWindow(quint32 topLevel)
{
    const quint32 wmState = atom("WM_STATE");
    QList<quint32> level{topLevel};
    for (int depth = 0; depth < clientSearchDepth && !level.isEmpty(); ++depth) {
        QList<quint32> next;
        for (quint32 window : level) {
            if (property(window, wmState, wmState, 2))
                return window;
            XcbReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
            if (!tree)
                continue;
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            const int count = xcb_query_tree_children_length(tree.get());
            for (int i = 0; i < count; ++i)
                next.append(children[i]);
        }
        level = next;
    }
    // An override-redirect window (a menu, a tooltip) is its own client.
    return topLevel;
}

std::optional<DesktopWindow> X11DesktopWindows::activeWindow()
{
    if (!connect())
        return std::nullopt;
    const auto active = property(m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
    if (!active || active->size() < 4)
        return std::nullopt;
    quint32 window = XCB_WINDOW_NONE;
    std::memcpy(&window, active->constData(), 4);
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    return describe(window);
}

std::optional<PointerLocation> X11DesktopWindows::pointer()
{
    if (!connect())
        return std::nullopt;
    XcbReply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
    if (!reply || !reply->same_screen)
        return std::nullopt;
    PointerLocation location;
    location.position = QPoint(reply->root_x, reply->root_y);
    if (reply->child != XCB_WINDOW_NONE)
        location.window = describe(clientWindow(reply->child));
    return location;
}

bool X11DesktopWindows::belongsToThisProcess(const DesktopWindow &window)
{
    return window.processId && *window.processId == QCoreApplication::applicationPid();
}
