#include "platform/ScreenCapture.h"
#include "platform/X11FrameStream.h"
#include "platform/X11SegmentPool.h"
#include "platform/X11SharedMemory.h"
#include "platform/XcbReply.h"

#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QPainter>
#include <QRegion>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <numeric>
#include <cstdlib>
#include <cstring>

namespace {

Q_LOGGING_CATEGORY(lcScreenCapture, "com.orvelo.capture.ScreenCapture")

ScreenCaptureError failure(const QString &what)
{
    return ScreenCaptureError(ScreenCaptureError::Kind::Failed, what);
}

enum AtomName {
    NetClientList,
    NetWmName,
    NetWmPid,
    NetWmWindowType,
    NetWmState,
    NetWmStateHidden,
    NetWmDesktop,
    NetCurrentDesktop,
    Utf8String,
    TypeNormal,
    TypeDialog,
    TypeUtility,
    TypeToolbar,
    TypeSplash,
    TypeDesktop,
    TypeDock,
    TypeNotification,
    TypeMenu,
    TypeDropdownMenu,
    TypePopupMenu,
    TypeTooltip,
    AtomCount
};

constexpr const char *atomNames[AtomCount] = {
    "_NET_CLIENT_LIST",
    "_NET_WM_NAME",
    "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_DESKTOP",
    "_NET_CURRENT_DESKTOP",
    "UTF8_STRING",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
};

// Layers in the spirit of the usual window levels: application windows on 0, the
// desktop below, panels and notifications above.
int layerFor(ScreenWindowType type)
{
    switch (type) {
    case ScreenWindowType::Desktop:
        return -1000;
    case ScreenWindowType::Dock:
        return 20;
    case ScreenWindowType::Notification:
        return 23;
    case ScreenWindowType::Menu:
        return 101;
    default:
        return 0;
    }
}

// Converts one ZPixmap reply of 32 bits per pixel into an image of its own, in one
// pass over the pixels.
QImage imageFromPixels(const uint8_t *data, qsizetype length, int width, int height, int depth)
{
    const qsizetype stride = qsizetype(width) * 4;
    if (width <= 0 || height <= 0 || length < stride * height)
        throw failure(QStringLiteral("The display server sent a short image."));
    QImage image(width, height,
                 depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
        throw failure(QStringLiteral("Not enough memory for the captured image."));
    uchar *bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    if (depth == 32) {
        for (int y = 0; y < height; ++y)
            std::memcpy(bits + y * bytesPerLine, data + y * stride, size_t(stride));
        return image;
    }
    // The unused byte of a 24-bit visual is undefined; RGB32 wants it opaque.
    const auto opaque = [](const uint8_t *from, uchar *to, qsizetype pixels) {
        const auto *source = reinterpret_cast<const quint32 *>(from);
        auto *target = reinterpret_cast<quint32 *>(to);
        qsizetype i = 0;
#ifdef __SSE2__
        // Four pixels a step: the compiler leaves the plain loop scalar at -O2.
        const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
        for (; i + 4 <= pixels; i += 4) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(target + i), _mm_or_si128(four, alpha));
        }
#endif
        for (; i < pixels; ++i)
            target[i] = source[i] | 0xff000000u;
    };
    if (bytesPerLine == stride) {
        opaque(data, bits, qsizetype(width) * height);
    } else {
        for (int y = 0; y < height; ++y)
            opaque(data + y * stride, bits + y * bytesPerLine, width);
    }
    return image;
}

class X11ScreenCapture final : public ScreenCapture, public std::enable_shared_from_this<X11ScreenCapture>
{
public:
    X11ScreenCapture()
    {
        int screenNumber = 0;
        m_displayName = qgetenv("DISPLAY");
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (!m_connection || xcb_connection_has_error(m_connection)) {
            if (m_connection)
                xcb_disconnect(m_connection);
            throw ScreenCaptureError(ScreenCaptureError::Kind::Unavailable,
                                     QStringLiteral("No X11 display is available for capture."));
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        m_screen = it.data;
        m_root = m_screen->root;
        m_rootDepth = m_screen->root_depth;
        checkPixmapFormat();
        m_rootSize = QSize(m_screen->width_in_pixels, m_screen->height_in_pixels);
        internAtoms(screenNumber);
        initExtensions();
        watchScreenChanges();
    }

    ~X11ScreenCapture() override
    {
        releaseShm();
        if (m_segments)
            m_segments->close();
        xcb_disconnect(m_connection);
    }

    ShareableContent shareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly) override
    {
        QMutexLocker lock(&m_mutex);
        ShareableContent content;
        content.displays = currentDisplays();
        const QList<ScreenWindow> all = listWindows();
        for (const ScreenWindow &window : all) {
            if (excludeDesktopWindows && window.type == ScreenWindowType::Desktop)
                continue;
            if (onScreenWindowsOnly && !window.isOnScreen)
                continue;
            content.windows.append(window);
            if (window.owningApplication && !content.applications.contains(*window.owningApplication))
                content.applications.append(*window.owningApplication);
        }
        return content;
    }

    QList<ScreenDisplay> displays() override
    {
        QMutexLocker lock(&m_mutex);
        return currentDisplays();
    }

    QImage captureDisplayPart(const ScreenDisplay &display, const DisplayPart &part, bool showsCursor) override
    {
        QMutexLocker lock(&m_mutex);
        takeScreenChanges();
        const QRect area = display.frame.intersected(rootRect());
        if (area.isEmpty())
            throw failure(QStringLiteral("The display lies outside the screen."));
        const std::optional<QRect> rect = part(area.size());
        if (!rect)
            return {};
        // What a crop would fill rather than read goes the long way, so it stays the same.
        if (rect->isEmpty() || !QRect(QPoint(0, 0), area.size()).contains(*rect)) {
            lock.unlock();
            return ScreenCapture::captureDisplayPart(display, part, showsCursor);
        }
        const QRect onRoot = rect->translated(area.topLeft());
        QImage image = grab(m_root, onRoot, m_rootDepth);
        if (showsCursor)
            drawCursor(image, onRoot.topLeft());
        return image;
    }

    QImage captureDisplay(const ScreenDisplay &display, bool showsCursor) override
    {
        QMutexLocker lock(&m_mutex);
        takeScreenChanges();
        const QRect area = display.frame.intersected(rootRect());
        if (area.isEmpty())
            throw failure(QStringLiteral("The display lies outside the screen."));
        QImage image = grab(m_root, area, m_rootDepth);
        if (showsCursor)
            drawCursor(image, area.topLeft());
        return image;
    }

    QImage captureWindow(const ScreenWindow &window) override
    {
        QMutexLocker lock(&m_mutex);
        takeScreenChanges();
        if (window.frame.isEmpty())
            throw failure(QStringLiteral("The window has no size."));
        // Without a compositing manager the pixels come from the screen at the window's
        // place, which would show whatever now lies there once the window has closed.
        if (!windowExists(window.windowID))
            throw failure(QStringLiteral("The window is no longer open."));
        if (compositingManagerRunning()) {
            if (auto pixels = compositedPixels(window))
                return *pixels;
        }
        return visiblePixels(window.frame);
    }

    QImage captureApplication(const ScreenDisplay &display, qint64 processID) override
    {
        QMutexLocker lock(&m_mutex);
        takeScreenChanges();
        const QRect area = display.frame;
        QImage canvas(area.size(), QImage::Format_ARGB32_Premultiplied);
        if (canvas.isNull())
            throw failure(QStringLiteral("Not enough memory for the captured image."));
        canvas.fill(Qt::transparent);

        const QList<ScreenWindow> windows = listWindows(); // front to back
        const bool composited = compositingManagerRunning();
        std::optional<QImage> screen;
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (qsizetype i = windows.size() - 1; i >= 0; --i) {
            const ScreenWindow &window = windows.at(i);
            if (!window.isOnScreen || !window.owningApplication ||
                window.owningApplication->processID != processID || window.frame.isEmpty())
                continue;
            if (!window.frame.intersects(area))
                continue;
            if (composited) {
                if (auto pixels = compositedPixels(window)) {
                    painter.drawImage(window.frame.topLeft() - area.topLeft(), *pixels);
                    continue;
                }
            }
            // Without kept contents only the parts that no other application's window
            // covers are this application's pixels.
            QRegion visible(window.frame);
            for (qsizetype j = 0; j < i; ++j) {
                const ScreenWindow &above = windows.at(j);
                const bool sameApp = above.owningApplication &&
                                     above.owningApplication->processID == processID;
                if (above.isOnScreen && !sameApp)
                    visible -= above.outerFrame;
            }
            visible &= area;
            if (visible.isEmpty())
                continue;
            if (!screen) {
                const QRect onRoot = area.intersected(rootRect());
                if (onRoot.isEmpty())
                    continue;
                screen = QImage(area.size(), QImage::Format_RGB32);
                screen->fill(Qt::black);
                QPainter copy(&*screen);
                copy.drawImage(onRoot.topLeft() - area.topLeft(), grab(m_root, onRoot, m_rootDepth));
            }
            painter.save();
            painter.setClipRegion(visible.translated(-area.topLeft()));
            painter.drawImage(QPoint(0, 0), *screen);
            painter.restore();
        }
        painter.end();
        return canvas;
    }

    std::optional<QPoint> pointerPosition() override
    {
        QMutexLocker lock(&m_mutex);
        auto reply = owned(xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root),
                                                   nullptr));
        if (!reply || !reply->same_screen)
            return std::nullopt;
        return QPoint(reply->root_x, reply->root_y);
    }

    bool keepsHiddenWindowContents() override
    {
        QMutexLocker lock(&m_mutex);
        return compositingManagerRunning();
    }

    // On a connection of its own, to the display this capture reads.
    std::unique_ptr<ScreenFrameStream> frameStream(const FrameStreamTarget &target,
                                                   const FrameStreamConfiguration &configuration) override
    {
        return makeX11FrameStream(m_displayName, target, configuration, shared_from_this());
    }

private:
    void checkPixmapFormat()
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        xcb_format_iterator_t formats = xcb_setup_pixmap_formats_iterator(setup);
        for (; formats.rem; xcb_format_next(&formats)) {
            if (formats.data->depth == m_rootDepth && formats.data->bits_per_pixel != 32)
                throw ScreenCaptureError(ScreenCaptureError::Kind::Unavailable,
                                         QStringLiteral("The display's pixel format is not supported."));
        }
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
            throw ScreenCaptureError(ScreenCaptureError::Kind::Unavailable,
                                     QStringLiteral("The display's byte order is not supported."));
    }

    void internAtoms(int screenNumber)
    {
        xcb_intern_atom_cookie_t cookies[AtomCount];
        for (int i = 0; i < AtomCount; ++i)
            cookies[i] = xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(atomNames[i])), atomNames[i]);
        const QByteArray cmName = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
        auto cmCookie = xcb_intern_atom(m_connection, 0, uint16_t(cmName.size()), cmName.constData());
        for (int i = 0; i < AtomCount; ++i) {
            auto reply = owned(xcb_intern_atom_reply(m_connection, cookies[i], nullptr));
            m_atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
        auto cm = owned(xcb_intern_atom_reply(m_connection, cmCookie, nullptr));
        m_compositingSelection = cm ? cm->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    void initExtensions()
    {
        // ORVELO_X11_NO_SHM forces plain image requests, for comparisons and displays
        // whose shared memory is unusable.
        bool sharedPixmaps = false;
        if (auto shm = owned(xcb_shm_query_version_reply(m_connection, xcb_shm_query_version(m_connection),
                                                         nullptr))) {
            m_hasShm = !qEnvironmentVariableIsSet("ORVELO_X11_NO_SHM");
            sharedPixmaps = shm->shared_pixmaps;
        }
        if (m_hasShm && sharedPixmaps && m_rootDepth == 24 && !qEnvironmentVariableIsSet("ORVELO_X11_NO_RENDER_GRAB"))
            findRenderFormats();
        if (auto fixes = owned(xcb_xfixes_query_version_reply(
                m_connection, xcb_xfixes_query_version(m_connection, 4, 0), nullptr)))
            m_hasXFixes = true;
        if (auto composite = owned(xcb_composite_query_version_reply(
                m_connection, xcb_composite_query_version(m_connection, 0, 4), nullptr)))
            m_hasComposite = composite->major_version > 0 || composite->minor_version >= 2;
        if (auto randr = owned(xcb_randr_query_version_reply(
                m_connection, xcb_randr_query_version(m_connection, 1, 5), nullptr))) {
            m_hasMonitors = randr->major_version > 1 || randr->minor_version >= 5;
            m_hasRandr = randr->major_version > 1 || randr->minor_version >= 2;
        }
    }

    // The picture formats a screen grab through RENDER needs: the root visual's, and
    // 32-bit ARGB with the same channel places as the root's ZPixmap. Without either,
    // grabs read the screen with GetImage.
    void findRenderFormats()
    {
        auto version = owned(xcb_render_query_version_reply(m_connection, xcb_render_query_version(m_connection, 0, 11),
                                                            nullptr));
        auto formats = owned(xcb_render_query_pict_formats_reply(m_connection,
                                                                 xcb_render_query_pict_formats(m_connection), nullptr));
        if (!version || !formats)
            return;
        for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem;
             xcb_render_pictforminfo_next(&it)) {
            const xcb_render_pictforminfo_t *format = it.data;
            const xcb_render_directformat_t &direct = format->direct;
            if (format->type == XCB_RENDER_PICT_TYPE_DIRECT && format->depth == 32 && direct.alpha_shift == 24 &&
                direct.alpha_mask == 0xff && direct.red_shift == 16 && direct.red_mask == 0xff &&
                direct.green_shift == 8 && direct.green_mask == 0xff && direct.blue_shift == 0 &&
                direct.blue_mask == 0xff)
                m_argbFormat = format->id;
        }
        for (auto screens = xcb_render_query_pict_formats_screens_iterator(formats.get()); screens.rem;
             xcb_render_pictscreen_next(&screens)) {
            for (auto depths = xcb_render_pictscreen_depths_iterator(screens.data); depths.rem;
                 xcb_render_pictdepth_next(&depths)) {
                for (auto visuals = xcb_render_pictdepth_visuals_iterator(depths.data); visuals.rem;
                     xcb_render_pictvisual_next(&visuals)) {
                    if (visuals.data->visual == m_screen->root_visual)
                        m_rootFormat = visuals.data->format;
                }
            }
        }
        if (m_argbFormat && m_rootFormat)
            m_segments = std::make_shared<X11SegmentPool>(m_connection);
    }

    // The root's pixels in `rect` composited by the server straight into a shared
    // pixmap whose memory becomes the image: one pass over the pixels, the server's,
    // and an opaque alpha byte from the 24-bit source, where GetImage leaves it
    // undefined and a second pass on this side had to set it. A null image when the
    // server refuses; the caller then reads the screen the other way.
    QImage grabThroughRender(const QRect &rect)
    {
        const std::size_t bytes = std::size_t(rect.width()) * std::size_t(rect.height()) * 4;
        const std::optional<X11SegmentPool::Lease> lease = m_segments->take(bytes);
        if (!lease)
            return {};
        const xcb_pixmap_t pixmap = xcb_generate_id(m_connection);
        const xcb_void_cookie_t created =
            xcb_shm_create_pixmap_checked(m_connection, pixmap, m_root, uint16_t(rect.width()),
                                          uint16_t(rect.height()), 32, lease->segment.segment, 0);
        const xcb_render_picture_t target = xcb_generate_id(m_connection);
        xcb_render_create_picture(m_connection, target, pixmap, m_argbFormat, 0, nullptr);
        // The root's picture holds what its children show, as GetImage reads it.
        const uint32_t includeChildren = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
        const xcb_render_picture_t source = xcb_generate_id(m_connection);
        xcb_render_create_picture(m_connection, source, m_root, m_rootFormat, XCB_RENDER_CP_SUBWINDOW_MODE,
                                  &includeChildren);
        const xcb_void_cookie_t composited = xcb_render_composite_checked(
            m_connection, XCB_RENDER_PICT_OP_SRC, source, XCB_RENDER_PICTURE_NONE, target, int16_t(rect.x()),
            int16_t(rect.y()), 0, 0, 0, 0, uint16_t(rect.width()), uint16_t(rect.height()));
        xcb_render_free_picture(m_connection, source);
        xcb_render_free_picture(m_connection, target);
        xcb_free_pixmap(m_connection, pixmap);
        // Waits for the server to have written the pixels.
        xcb_generic_error_t *compositeError = xcb_request_check(m_connection, composited);
        xcb_generic_error_t *createError = xcb_request_check(m_connection, created);
        const bool failed = compositeError || createError;
        std::free(compositeError);
        std::free(createError);
        if (failed) {
            m_segments->giveBack(*lease);
            qCDebug(lcScreenCapture) << "RENDER grab refused, reading the screen with GetImage";
            m_segments->close();
            m_segments.reset();
            return {};
        }
        return m_segments->imageOver(*lease, rect.size(), QImage::Format_RGB32);
    }

    // The root's size as last heard: the connection's setup gives the size at connection
    // time only, RandR changes it afterwards.
    QRect rootRect() const { return QRect(QPoint(0, 0), m_rootSize); }

    // Monitors added or removed, and screen resizes, come as a ConfigureNotify of the
    // root; RandR also tells of screen, output and CRTC changes.
    void watchScreenChanges()
    {
        const uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, mask);
        if (m_hasRandr) {
            if (const xcb_query_extension_reply_t *randr = xcb_get_extension_data(m_connection, &xcb_randr_id);
                randr && randr->present) {
                m_randrEventBase = randr->first_event;
                xcb_randr_select_input(m_connection, m_root,
                                       XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                           XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
            }
        }
        xcb_flush(m_connection);
    }

    // Reads the events queued on this connection: a change of the screen drops the
    // displays known. Errors of requests whose replies were read without asking for
    // them land here too and are dropped.
    void takeScreenChanges()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const uint8_t type = event->response_type & 0x7f;
            const bool changed =
                (type == XCB_CONFIGURE_NOTIFY &&
                 reinterpret_cast<xcb_configure_notify_event_t *>(event)->window == m_root) ||
                (m_randrEventBase && (type == m_randrEventBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                      type == m_randrEventBase + XCB_RANDR_NOTIFY));
            if (changed)
                m_displaysKnown = m_rootSizeKnown = false;
            std::free(event);
        }
        if (!m_rootSizeKnown) {
            auto geometry = owned(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_root), nullptr));
            if (geometry)
                m_rootSize = QSize(geometry->width, geometry->height);
            m_rootSizeKnown = true;
        }
    }

    // The displays, read again only after the screen changed. A round trip first, so
    // every change the server made before this call has been heard.
    QList<ScreenDisplay> currentDisplays()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        takeScreenChanges();
        if (!m_displaysKnown) {
            m_displays = listDisplays();
            m_displaysKnown = true;
        }
        return m_displays;
    }

    bool compositingManagerRunning()
    {
        if (!m_hasComposite || m_compositingSelection == XCB_ATOM_NONE)
            return false;
        auto owner = owned(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, m_compositingSelection), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    QString atomName(xcb_get_atom_name_cookie_t cookie)
    {
        auto reply = owned(xcb_get_atom_name_reply(m_connection, cookie, nullptr));
        if (!reply)
            return {};
        return QString::fromUtf8(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
    }

    QList<ScreenDisplay> listDisplays()
    {
        QList<ScreenDisplay> displays;
        if (m_hasMonitors) {
            auto reply = owned(xcb_randr_get_monitors_reply(
                m_connection, xcb_randr_get_monitors(m_connection, m_root, 1), nullptr));
            if (reply) {
                // Every name asked for before any answer is read: one round trip.
                QList<xcb_get_atom_name_cookie_t> names;
                xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(reply.get());
                for (; it.rem; xcb_randr_monitor_info_next(&it))
                    names.append(xcb_get_atom_name(m_connection, it.data->name));
                it = xcb_randr_get_monitors_monitors_iterator(reply.get());
                for (qsizetype i = 0; it.rem; xcb_randr_monitor_info_next(&it), ++i) {
                    const xcb_randr_monitor_info_t *info = it.data;
                    ScreenDisplay display;
                    display.displayID = info->name;
                    display.name = atomName(names.at(i));
                    display.frame = QRect(info->x, info->y, info->width, info->height);
                    display.isPrimary = info->primary;
                    if (!display.frame.isEmpty())
                        displays.append(display);
                }
            }
        }
        if (displays.isEmpty()) {
            ScreenDisplay whole;
            whole.displayID = 0;
            whole.name = QStringLiteral("screen");
            whole.frame = rootRect();
            whole.isPrimary = true;
            displays.append(whole);
        }
        std::stable_partition(displays.begin(), displays.end(),
                              [](const ScreenDisplay &d) { return d.isPrimary; });
        return displays;
    }

    xcb_get_property_cookie_t askProperty(xcb_window_t window, xcb_atom_t atom, xcb_atom_t type)
    {
        return xcb_get_property(m_connection, 0, window, atom, type, 0, 4096);
    }

    // The property's bytes; empty when the window has none.
    QByteArray property(xcb_get_property_cookie_t cookie)
    {
        auto reply = owned(xcb_get_property_reply(m_connection, cookie, nullptr));
        if (!reply || reply->format == 0)
            return {};
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    // The bytes of an 8-bit property; nothing when the window has none of that format.
    std::optional<QByteArray> text(xcb_get_property_cookie_t cookie)
    {
        auto reply = owned(xcb_get_property_reply(m_connection, cookie, nullptr));
        if (!reply || reply->format != 8)
            return std::nullopt;
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    static QList<quint32> cardinals(const QByteArray &bytes)
    {
        QList<quint32> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.constData(), size_t(values.size()) * 4);
        return values;
    }

    ScreenWindowType windowType(const QList<quint32> &types)
    {
        static const QHash<int, ScreenWindowType> byAtom = {
            {TypeNormal, ScreenWindowType::Normal},
            {TypeDialog, ScreenWindowType::Dialog},
            {TypeUtility, ScreenWindowType::Utility},
            {TypeToolbar, ScreenWindowType::Toolbar},
            {TypeSplash, ScreenWindowType::Splash},
            {TypeDesktop, ScreenWindowType::Desktop},
            {TypeDock, ScreenWindowType::Dock},
            {TypeNotification, ScreenWindowType::Notification},
            {TypeMenu, ScreenWindowType::Menu},
            {TypeDropdownMenu, ScreenWindowType::Menu},
            {TypePopupMenu, ScreenWindowType::Menu},
            {TypeTooltip, ScreenWindowType::Menu},
        };
        for (quint32 atom : types) {
            for (auto it = byAtom.begin(); it != byAtom.end(); ++it) {
                if (m_atoms[it.key()] == atom)
                    return it.value();
            }
        }
        return ScreenWindowType::Normal;
    }

    // _NET_WM_NAME, else WM_NAME.
    static std::optional<QString> title(const std::optional<QByteArray> &utf8, const std::optional<QByteArray> &legacy)
    {
        if (utf8)
            return QString::fromUtf8(*utf8);
        if (legacy)
            return QString::fromLatin1(*legacy);
        return std::nullopt;
    }

    static std::optional<ScreenApplication> application(const QList<quint32> &pid, const QByteArray &wmClass)
    {
        const bool hasPid = !pid.isEmpty() && pid.first() != 0;
        ScreenApplication app;
        // WM_CLASS holds "instance\0class\0"; the class names the application.
        const QList<QByteArray> parts = wmClass.split('\0');
        if (parts.size() >= 2 && !parts.at(1).isEmpty())
            app.bundleIdentifier = QString::fromLocal8Bit(parts.at(1));
        else if (!parts.isEmpty() && !parts.first().isEmpty())
            app.bundleIdentifier = QString::fromLocal8Bit(parts.first());
        if (!hasPid) {
            // Without a process, the class alone names the application.
            if (app.bundleIdentifier.isEmpty())
                return std::nullopt;
            app.processID = -qint64(qHash(app.bundleIdentifier) & 0x7fffffff) - 1;
            app.applicationName = app.bundleIdentifier;
            return app;
        }
        app.processID = pid.first();
        if (app.bundleIdentifier.isEmpty()) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(app.processID));
            if (comm.open(QIODevice::ReadOnly))
                app.bundleIdentifier = QString::fromLocal8Bit(comm.readAll().trimmed());
        }
        app.applicationName = app.bundleIdentifier;
        return app;
    }

    // A window's rectangle in root coordinates, asked for now and read later.
    struct GeometryCookies
    {
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };

    GeometryCookies askRootGeometry(xcb_window_t window)
    {
        return {xcb_get_geometry(m_connection, window),
                xcb_translate_coordinates(m_connection, window, m_root, 0, 0)};
    }

    std::optional<QRect> rootGeometry(const GeometryCookies &cookies)
    {
        auto geometry = owned(xcb_get_geometry_reply(m_connection, cookies.geometry, nullptr));
        auto origin = owned(xcb_translate_coordinates_reply(m_connection, cookies.origin, nullptr));
        if (!geometry || !origin)
            return std::nullopt;
        return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }

    // The top-level window (a child of the root) holding each window, the window itself
    // when its ancestry cannot be read. One round trip per level of nesting, for all
    // windows together.
    QList<xcb_window_t> topLevelsOf(const QList<xcb_window_t> &windows)
    {
        QList<xcb_window_t> topLevels = windows;
        QList<xcb_window_t> current = windows;
        QList<qsizetype> walking(windows.size());
        std::iota(walking.begin(), walking.end(), qsizetype(0));
        for (int depth = 0; depth < 16 && !walking.isEmpty(); ++depth) {
            QList<xcb_query_tree_cookie_t> cookies;
            cookies.reserve(walking.size());
            for (qsizetype i : std::as_const(walking))
                cookies.append(xcb_query_tree(m_connection, current.at(i)));
            QList<qsizetype> deeper;
            for (qsizetype k = 0; k < walking.size(); ++k) {
                const qsizetype i = walking.at(k);
                auto tree = owned(xcb_query_tree_reply(m_connection, cookies.at(k), nullptr));
                if (!tree)
                    continue; // gone: the window stands for itself
                if (tree->parent == m_root || tree->parent == XCB_WINDOW_NONE) {
                    topLevels[i] = current.at(i);
                    continue;
                }
                current[i] = tree->parent;
                deeper.append(i);
            }
            walking = std::move(deeper);
        }
        return topLevels;
    }

    // What the walk asks of each client, all sent before any answer is read.
    struct ClientCookies
    {
        GeometryCookies frame;
        xcb_get_property_cookie_t utf8Title, legacyTitle, pid, wmClass, type, state, desktop;
        xcb_get_window_attributes_cookie_t attributes;
    };

    QList<ScreenWindow> listWindows()
    {
        auto clientListCookie = askProperty(m_root, m_atoms[NetClientList], XCB_ATOM_WINDOW);
        auto treeCookie = xcb_query_tree(m_connection, m_root);
        auto currentCookie = askProperty(m_root, m_atoms[NetCurrentDesktop], XCB_ATOM_CARDINAL);
        QList<quint32> clients = cardinals(property(clientListCookie));
        auto tree = owned(xcb_query_tree_reply(m_connection, treeCookie, nullptr));
        QHash<xcb_window_t, int> stackIndex; // bottom to top
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            const int count = xcb_query_tree_children_length(tree.get());
            for (int i = 0; i < count; ++i)
                stackIndex.insert(children[i], i);
            if (clients.isEmpty()) {
                // No window manager: the mapped top-level windows are the clients.
                QList<xcb_get_window_attributes_cookie_t> cookies;
                cookies.reserve(count);
                for (int i = 0; i < count; ++i)
                    cookies.append(xcb_get_window_attributes(m_connection, children[i]));
                for (int i = 0; i < count; ++i) {
                    auto attributes = owned(xcb_get_window_attributes_reply(m_connection, cookies.at(i), nullptr));
                    if (attributes && !attributes->override_redirect &&
                        attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                        clients.append(children[i]);
                }
            }
        }
        const QList<quint32> current = cardinals(property(currentCookie));

        QList<ClientCookies> asked;
        asked.reserve(clients.size());
        for (quint32 client : std::as_const(clients)) {
            ClientCookies c;
            c.frame = askRootGeometry(client);
            c.utf8Title = askProperty(client, m_atoms[NetWmName], m_atoms[Utf8String]);
            c.legacyTitle = askProperty(client, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
            c.pid = askProperty(client, m_atoms[NetWmPid], XCB_ATOM_CARDINAL);
            c.wmClass = askProperty(client, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
            c.type = askProperty(client, m_atoms[NetWmWindowType], XCB_ATOM_ATOM);
            c.state = askProperty(client, m_atoms[NetWmState], XCB_ATOM_ATOM);
            c.desktop = askProperty(client, m_atoms[NetWmDesktop], XCB_ATOM_CARDINAL);
            c.attributes = xcb_get_window_attributes(m_connection, client);
            asked.append(c);
        }
        const QList<xcb_window_t> topLevels = topLevelsOf(clients);
        QList<GeometryCookies> outerAsked;
        outerAsked.reserve(clients.size());
        for (xcb_window_t topLevel : topLevels)
            outerAsked.append(askRootGeometry(topLevel));

        QList<ScreenWindow> windows;
        for (qsizetype i = 0; i < clients.size(); ++i) {
            const ClientCookies &c = asked.at(i);
            // Every answer is read, also of a window that has gone, so none is left behind.
            const auto frame = rootGeometry(c.frame);
            const std::optional<QByteArray> utf8Title = text(c.utf8Title);
            const std::optional<QByteArray> legacyTitle = text(c.legacyTitle);
            const QList<quint32> pid = cardinals(property(c.pid));
            const QByteArray wmClass = property(c.wmClass);
            const QList<quint32> types = cardinals(property(c.type));
            const QList<quint32> states = cardinals(property(c.state));
            const QList<quint32> desktop = cardinals(property(c.desktop));
            auto attributes = owned(xcb_get_window_attributes_reply(m_connection, c.attributes, nullptr));
            const std::optional<QRect> outer = rootGeometry(outerAsked.at(i));
            if (!frame)
                continue; // gone meanwhile
            ScreenWindow window;
            window.windowID = clients.at(i);
            window.frame = *frame;
            window.title = title(utf8Title, legacyTitle);
            window.owningApplication = application(pid, wmClass);
            window.type = windowType(types);
            window.windowLayer = layerFor(window.type);
            window.topLevelID = topLevels.at(i);
            window.outerFrame = outer.value_or(window.frame);

            bool onScreen = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            if (states.contains(m_atoms[NetWmStateHidden]))
                onScreen = false;
            if (!desktop.isEmpty() && !current.isEmpty() && desktop.first() != 0xFFFFFFFF &&
                desktop.first() != current.first())
                onScreen = false;
            window.isOnScreen = onScreen && window.frame.intersects(rootRect());
            windows.append(window);
        }
        std::stable_sort(windows.begin(), windows.end(), [&](const ScreenWindow &a, const ScreenWindow &b) {
            return stackIndex.value(a.topLevelID, -1) > stackIndex.value(b.topLevelID, -1);
        });
        return windows;
    }

    // The client's pixels from its top-level window's kept contents, or nothing when
    // the window is not redirected.
    std::optional<QImage> compositedPixels(const ScreenWindow &window)
    {
        auto attributes = owned(xcb_get_geometry_reply(
            m_connection, xcb_get_geometry(m_connection, window.topLevelID), nullptr));
        if (!attributes)
            return std::nullopt;
        const xcb_pixmap_t pixmap = xcb_generate_id(m_connection);
        xcb_void_cookie_t named = xcb_composite_name_window_pixmap_checked(m_connection, window.topLevelID, pixmap);
        if (auto error = owned(xcb_request_check(m_connection, named)))
            return std::nullopt;
        const QRect inFrame(window.frame.topLeft() - window.outerFrame.topLeft(), window.frame.size());
        std::optional<QImage> image;
        try {
            image = grab(pixmap, inFrame, attributes->depth);
            if (attributes->depth != 32)
                image = image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
        } catch (const ScreenCaptureError &) {
            image.reset();
        }
        xcb_free_pixmap(m_connection, pixmap);
        return image;
    }

    bool windowExists(xcb_window_t window)
    {
        xcb_generic_error_t *error = nullptr;
        auto reply = owned(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), &error));
        std::free(error);
        return reply != nullptr;
    }

    QImage visiblePixels(const QRect &frame)
    {
        QImage image(frame.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const QRect onScreen = frame.intersected(rootRect());
        if (!onScreen.isEmpty()) {
            QPainter painter(&image);
            painter.drawImage(onScreen.topLeft() - frame.topLeft(), grab(m_root, onScreen, m_rootDepth));
        }
        return image;
    }

    QImage grab(xcb_drawable_t drawable, const QRect &rect, int depth)
    {
        if (drawable == m_root && m_segments) {
            QImage image = grabThroughRender(rect);
            if (!image.isNull())
                return image;
        }
        const qsizetype bytes = qsizetype(rect.width()) * rect.height() * 4;
        if (m_hasShm && ensureShm(bytes)) {
            xcb_generic_error_t *error = nullptr;
            auto reply = owned(xcb_shm_get_image_reply(
                m_connection,
                xcb_shm_get_image(m_connection, drawable, int16_t(rect.x()), int16_t(rect.y()),
                                  uint16_t(rect.width()), uint16_t(rect.height()), ~0u,
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, m_shmSegment, 0),
                &error));
            if (reply)
                return imageFromPixels(static_cast<const uint8_t *>(m_shmAddress), bytes, rect.width(),
                                       rect.height(), depth);
            std::free(error);
            // A drawable SHM cannot read (another depth, a pixmap of another screen)
            // still answers a plain request.
        }
        xcb_generic_error_t *error = nullptr;
        auto reply = owned(xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(rect.x()),
                          int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
            &error));
        if (!reply) {
            const int code = error ? error->error_code : 0;
            std::free(error);
            throw failure(QStringLiteral("The display server refused to read the screen (error %1).").arg(code));
        }
        return imageFromPixels(xcb_get_image_data(reply.get()), xcb_get_image_data_length(reply.get()),
                               rect.width(), rect.height(), depth);
    }

    bool ensureShm(qsizetype bytes)
    {
        if (m_shmAddress && m_shmSize >= bytes)
            return true;
        releaseShm();
        const std::optional<X11SharedSegment> shared = attachX11SharedSegment(m_connection, size_t(bytes));
        if (!shared) {
            m_hasShm = false; // a remote display: plain requests from now on
            qCDebug(lcScreenCapture) << "MIT-SHM unavailable, using plain image requests";
            return false;
        }
        const xcb_shm_seg_t segment = shared->segment;
        void *address = shared->address;
        m_shmSegment = segment;
        m_shmAddress = address;
        m_shmSize = bytes;
        return true;
    }

    void releaseShm()
    {
        if (!m_shmAddress)
            return;
        xcb_shm_detach(m_connection, m_shmSegment);
        xcb_flush(m_connection);
        shmdt(m_shmAddress);
        m_shmAddress = nullptr;
        m_shmSize = 0;
    }

    void drawCursor(QImage &image, QPoint origin)
    {
        if (!m_hasXFixes)
            return;
        auto cursor = owned(xcb_xfixes_get_cursor_image_reply(
            m_connection, xcb_xfixes_get_cursor_image(m_connection), nullptr));
        if (!cursor || cursor->width == 0 || cursor->height == 0)
            return;
        const uint32_t *pixels = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
        QImage sprite(cursor->width, cursor->height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < cursor->height; ++y)
            std::memcpy(sprite.scanLine(y), pixels + y * cursor->width, size_t(cursor->width) * 4);
        const QPoint at(cursor->x - cursor->xhot, cursor->y - cursor->yhot);
        if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
            image = image.convertToFormat(QImage::Format_RGB32);
        QPainter painter(&image);
        painter.drawImage(at - origin, sprite);
    }

    QMutex m_mutex;
    QByteArray m_displayName;
    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    int m_rootDepth = 24;
    xcb_atom_t m_atoms[AtomCount] = {};
    xcb_atom_t m_compositingSelection = XCB_ATOM_NONE;
    bool m_hasShm = false;
    bool m_hasXFixes = false;
    bool m_hasComposite = false;
    bool m_hasMonitors = false;
    bool m_hasRandr = false;
    uint8_t m_randrEventBase = 0;
    QSize m_rootSize;
    bool m_rootSizeKnown = true;
    bool m_displaysKnown = false;
    QList<ScreenDisplay> m_displays;
    xcb_render_pictformat_t m_argbFormat = 0;
    xcb_render_pictformat_t m_rootFormat = 0;
    // Where grabs of the root go through RENDER; none where they cannot.
    std::shared_ptr<X11SegmentPool> m_segments;
    xcb_shm_seg_t m_shmSegment = 0;
    void *m_shmAddress = nullptr;
    qsizetype m_shmSize = 0;
};

} // namespace

std::shared_ptr<ScreenCapture> makeX11ScreenCapture()
{
    return std::make_shared<X11ScreenCapture>();
}
