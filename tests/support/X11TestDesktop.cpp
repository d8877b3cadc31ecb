#include "support/X11TestDesktop.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTest>

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

} // namespace

X11TestDesktop::X11TestDesktop()
{
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        throw std::runtime_error("no X display");
    }
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

X11TestDesktop::~X11TestDesktop()
{
    if (m_compositing)
        stopCompositing();
    xcb_disconnect(m_connection);
}

QImage X11TestDesktop::pattern(QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const bool right = x >= size.width() / 2;
            const bool bottom = y >= size.height() / 2;
            const int quadrant = (right ? 1 : 0) + (bottom ? 2 : 0);
            int r = (quadrant == 0 || quadrant == 3) ? 200 : 40;
            int g = (quadrant == 1 || quadrant == 3) ? 180 : 30;
            int b = (quadrant == 2) ? 220 : 60;
            r = (r + x * 3 + seed * 37) % 256;
            g = (g + y * 5 + seed * 11) % 256;
            b = (b + (x + y) + seed * 53) % 256;
            if (x % 16 == 0 || y % 16 == 0)
                r = g = b = (seed * 29) % 256;
            image.setPixel(x, y, qRgb(r, g, b));
        }
    }
    return image;
}

X11TestDesktop::Window X11TestDesktop::open(const QImage &picture, QPoint position, const QString &title,
                                            qint64 pid, const QString &appClass)
{
    xcb_connection_t *c = m_connection;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);

    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, m_root, uint16_t(rgb.width()), uint16_t(rgb.height()));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    for (int y = 0; y < rgb.height(); ++y) {
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(rgb.width()), 1, 0, int16_t(y), 0,
                      screen->root_depth, uint32_t(rgb.bytesPerLine()), rgb.constScanLine(y));
    }
    xcb_free_gc(c, gc);

    Window window;
    window.id = xcb_generate_id(c);
    window.picture = rgb;
    const uint32_t values[] = {pixmap};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window.id, m_root, int16_t(position.x()), int16_t(position.y()),
                      uint16_t(rgb.width()), uint16_t(rgb.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXMAP, values);
    xcb_free_pixmap(c, pixmap);

    const QByteArray name = title.toUtf8();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window.id, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8,
                        uint32_t(name.size()), name.constData());
    if (!appClass.isEmpty()) {
        const QByteArray wmClass = appClass.toLower().toUtf8() + '\0' + appClass.toUtf8() + '\0';
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.constData());
    }
    // Many X11 programs never set _NET_WM_PID; a pid of 0 leaves it out.
    const uint32_t processID = uint32_t(pid);
    if (processID != 0)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window.id, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                            &processID);
    const xcb_atom_t above = atom(c, "_NET_WM_STATE_ABOVE");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window.id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &above);
    // WM_NORMAL_HINTS: user-specified position and a fixed size, so the window
    // manager puts the window where asked.
    uint32_t hints[18] = {};
    hints[0] = 1 | 4 | 16 | 32; // USPosition, PPosition, PMinSize, PMaxSize
    hints[1] = uint32_t(position.x());
    hints[2] = uint32_t(position.y());
    hints[5] = hints[7] = uint32_t(rgb.width());
    hints[6] = hints[8] = uint32_t(rgb.height());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window.id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        18, hints);
    xcb_map_window(c, window.id);
    xcb_flush(c);
    if (!waitUntilShown(window.id, &window.frame))
        throw std::runtime_error("the window manager did not show the test window");
    return window;
}

bool X11TestDesktop::waitUntilShown(quint32 window, QRect *frame)
{
    xcb_connection_t *c = m_connection;
    const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
    QElapsedTimer timer;
    timer.start();
    QRect last;
    int stable = 0;
    while (timer.elapsed() < 10000) {
        bool listed = false;
        auto *list = xcb_get_property_reply(
            c, xcb_get_property(c, 0, m_root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        if (list) {
            const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(list));
            for (int i = 0; i < xcb_get_property_value_length(list) / 4; ++i)
                listed = listed || ids[i] == window;
            std::free(list);
        }
        auto *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        auto *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        auto *origin = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, m_root, 0, 0), nullptr);
        QRect now;
        if (geometry && origin)
            now = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        std::free(geometry);
        std::free(origin);
        if (listed && viewable && now == last) {
            if (++stable >= 3) {
                *frame = now;
                QTest::qWait(100); // the server paints the background on exposure
                return true;
            }
        } else {
            stable = 0;
        }
        last = now;
        QTest::qWait(30);
    }
    return false;
}

void X11TestDesktop::close(const Window &window)
{
    xcb_destroy_window(m_connection, window.id);
    sync();
}

void X11TestDesktop::startCompositing()
{
    xcb_connection_t *c = m_connection;
    auto *version = xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr);
    std::free(version);
    xcb_composite_redirect_subwindows(c, m_root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    m_selectionOwner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_selectionOwner, m_root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, m_selectionOwner, atom(c, "_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    m_compositing = true;
    sync();
}

void X11TestDesktop::stopCompositing()
{
    xcb_connection_t *c = m_connection;
    xcb_composite_unredirect_subwindows(c, m_root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_destroy_window(c, m_selectionOwner);
    m_compositing = false;
    sync();
}

void X11TestDesktop::warpPointer(QPoint position)
{
    xcb_warp_pointer(m_connection, XCB_WINDOW_NONE, m_root, 0, 0, 0, 0, int16_t(position.x()),
                     int16_t(position.y()));
    sync();
}

void X11TestDesktop::sync()
{
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}
