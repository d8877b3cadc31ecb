#include "platform/X11FrameStream.h"

#include "platform/X11SharedMemory.h"
#include "platform/XcbReply.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sys/shm.h>
#include <thread>
#include <vector>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QLoggingCategory>
#include <QRegion>

namespace {

Q_LOGGING_CATEGORY(lcFrameStream, "com.orvelo.capture.FrameStream")

using SteadyClock = std::chrono::steady_clock;

ScreenCaptureError failed(const QString &what)
{
    return ScreenCaptureError(ScreenCaptureError::Kind::Failed, what);
}

QString connectionLost()
{
    return QStringLiteral("The connection to the display was lost. The recording stopped.");
}

// Image buffers of one size, each handed out as a QImage and free again once the last
// copy of that image is gone, on whatever thread drops it. Frames keep the pool alive,
// so one the recorder still holds after the stream ended stays valid. Buffers are
// shared-memory segments the X server writes into directly where it can.
class FramePool : public std::enable_shared_from_this<FramePool>
{
public:
    struct Buffer
    {
        uchar *data = nullptr;
        bool shared = false;
        xcb_shm_seg_t segment = 0;
    };

    FramePool(xcb_connection_t *connection, bool useShm, QSize size, int count) : m_size(size)
    {
        const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
        // One more than handed out: a scratch buffer for grabs that fill only part of a frame.
        for (int i = 0; i <= count; ++i) {
            Buffer buffer;
            if (useShm)
                useShm = attachShared(connection, bytes, &buffer);
            if (!buffer.data) {
                buffer.data = static_cast<uchar *>(std::aligned_alloc(64, (bytes + 63) / 64 * 64));
                if (!buffer.data)
                    throw failed(QStringLiteral("Not enough memory to record the screen."));
            }
            m_buffers.push_back(buffer);
        }
        m_busy.assign(size_t(count), false);
    }

    ~FramePool()
    {
        for (const Buffer &buffer : m_buffers) {
            if (buffer.shared)
                shmdt(buffer.data);
            else
                std::free(buffer.data);
        }
    }

    // Lets go of the server's side of the segments; the memory stays ours until the
    // pool goes. Called before the stream's connection closes.
    void detach(xcb_connection_t *connection)
    {
        for (const Buffer &buffer : m_buffers) {
            if (buffer.shared)
                xcb_shm_detach(connection, buffer.segment);
        }
        xcb_flush(connection);
    }

    QSize size() const { return m_size; }
    const Buffer &scratch() const { return m_buffers.back(); }

    // A free buffer as an image, or a null image when every one is still in use.
    QImage take(const Buffer **buffer)
    {
        std::lock_guard lock(m_mutex);
        const auto free = std::find(m_busy.begin(), m_busy.end(), false);
        if (free == m_busy.end())
            return {};
        const size_t index = size_t(free - m_busy.begin());
        *free = true;
        *buffer = &m_buffers[index];
        auto *lease = new Lease{shared_from_this(), index};
        return QImage(m_buffers[index].data, m_size.width(), m_size.height(), m_size.width() * 4,
                      QImage::Format_ARGB32, &FramePool::released, lease);
    }

private:
    struct Lease
    {
        std::shared_ptr<FramePool> pool;
        size_t index;
    };

    static void released(void *info)
    {
        auto *lease = static_cast<Lease *>(info);
        {
            std::lock_guard lock(lease->pool->m_mutex);
            lease->pool->m_busy[lease->index] = false;
        }
        delete lease; // may end the pool
    }

    static bool attachShared(xcb_connection_t *connection, size_t bytes, Buffer *buffer)
    {
        const std::optional<X11SharedSegment> shared = attachX11SharedSegment(connection, bytes);
        if (!shared)
            return false;
        void *address = shared->address;
        const xcb_shm_seg_t segment = shared->segment;
        buffer->data = static_cast<uchar *>(address);
        buffer->shared = true;
        buffer->segment = segment;
        return true;
    }

    QSize m_size;
    std::vector<Buffer> m_buffers;
    std::mutex m_mutex;
    std::vector<bool> m_busy;
};

// Where one frame's pixels come from.
struct GrabPlan
{
    xcb_drawable_t drawable = XCB_WINDOW_NONE;
    // In the drawable's coordinates.
    QRect source;
    // Where the source lands in the frame; the rest of the frame is black.
    QPoint at;
    // The frame's top-left corner on the root, for the pointer.
    QPoint origin;
    // A pixmap named for this frame, freed after the grab.
    xcb_pixmap_t namedPixmap = XCB_NONE;
    // Only these pixels of the frame are kept; the rest is painted black.
    std::optional<QRegion> keep;
};

// The pointer's picture, rebuilt only when the pointer changes shape.
struct CursorSprite
{
    quint32 serial = 0;
    QSize size;
    QPoint hotspot;
    std::vector<quint32> pixels; // premultiplied ARGB
};

class X11FrameStream final : public ScreenFrameStream
{
public:
    X11FrameStream(const QByteArray &displayName, const FrameStreamTarget &target,
                   const FrameStreamConfiguration &configuration,
                   std::shared_ptr<ScreenCapture> windows)
        : m_target(target), m_configuration(configuration), m_windows(std::move(windows))
    {
        m_configuration.framesPerSecond = std::clamp(configuration.framesPerSecond, 1, 240);
        m_configuration.queueDepth = std::max(1, configuration.queueDepth);
        m_connection =
            xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            throw ScreenCaptureError(ScreenCaptureError::Kind::Unavailable,
                                     QStringLiteral("No X11 display is available for recording."));
        }
        try {
            const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
            m_root = screen->root;
            m_rootDepth = screen->root_depth;
            m_rootRect = QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
            queryExtensions();
            m_frameSize = frameSize();
            if (m_target.kind == FrameStreamTarget::Kind::Application) {
                // Tells when the application region must be listed anew.
                const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
                xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
                xcb_flush(m_connection);
            }
            // The recorder's queue, a frame in its hands and one being grabbed.
            m_pool = std::make_shared<FramePool>(m_connection, m_hasShm, m_frameSize,
                                                 m_configuration.queueDepth + 3);
        } catch (...) {
            xcb_disconnect(m_connection);
            throw;
        }
    }

    ~X11FrameStream() override
    {
        stop();
        if (m_delivery.joinable())
            m_delivery.detach(); // destroyed from its own handler; it returns right after
        m_pool->detach(m_connection);
        xcb_disconnect(m_connection);
    }

    void start(SampleHandler samples, ErrorHandler errors) override
    {
        stop();
        if (m_delivery.joinable())
            m_delivery.join();
        if (m_failure)
            throw failed(*m_failure);
        {
            std::lock_guard lock(m_mutex);
            m_stopping = false;
            m_queue.clear();
            m_error.reset();
        }
        m_dropped = 0;
        m_samples = std::move(samples);
        m_errors = std::move(errors);
        m_grabber = std::thread([this] { grabLoop(); });
        m_delivery = std::thread([this] { deliveryLoop(); });
    }

    void stop() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_grabber.joinable())
            m_grabber.join();
        // A handler may stop its own stream; its thread ends once the handler returns.
        if (m_delivery.joinable() && m_delivery.get_id() != std::this_thread::get_id())
            m_delivery.join();
        std::deque<ScreenFrame> dropped;
        std::lock_guard lock(m_mutex);
        dropped.swap(m_queue);
    }

    qint64 droppedSamples() const override { return m_dropped; }

private:
    void queryExtensions()
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        xcb_format_iterator_t formats = xcb_setup_pixmap_formats_iterator(setup);
        for (; formats.rem; xcb_format_next(&formats)) {
            if ((formats.data->depth == m_rootDepth || formats.data->depth == 32) &&
                formats.data->bits_per_pixel != 32)
                throw ScreenCaptureError(
                    ScreenCaptureError::Kind::Unavailable,
                    QStringLiteral("The display's pixel format is not supported."));
        }
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
            throw ScreenCaptureError(ScreenCaptureError::Kind::Unavailable,
                                     QStringLiteral("The display's byte order is not supported."));
        auto shm = xcb_shm_query_version(m_connection);
        auto fixes = xcb_xfixes_query_version(m_connection, 4, 0);
        auto composite = xcb_composite_query_version(m_connection, 0, 4);
        auto randr = xcb_randr_query_version(m_connection, 1, 5);
        const QByteArray cmName = QByteArrayLiteral("_NET_WM_CM_S0");
        auto cm = xcb_intern_atom(m_connection, 0, uint16_t(cmName.size()), cmName.constData());
        m_hasShm = owned(xcb_shm_query_version_reply(m_connection, shm, nullptr)) != nullptr &&
                   !qEnvironmentVariableIsSet("ORVELO_X11_NO_SHM");
        m_hasXFixes =
            owned(xcb_xfixes_query_version_reply(m_connection, fixes, nullptr)) != nullptr;
        if (auto version =
                owned(xcb_composite_query_version_reply(m_connection, composite, nullptr)))
            m_hasComposite = version->major_version > 0 || version->minor_version >= 2;
        if (auto version = owned(xcb_randr_query_version_reply(m_connection, randr, nullptr)))
            m_hasMonitors = version->major_version > 1 || version->minor_version >= 5;
        if (auto atom = owned(xcb_intern_atom_reply(m_connection, cm, nullptr)))
            m_compositingSelection = atom->atom;
    }

    // Every frame has the size the target had when the stream was made: a window that
    // grows later is cut, one that shrinks is padded with black.
    QSize frameSize()
    {
        QRect area;
        switch (m_target.kind) {
        case FrameStreamTarget::Kind::Display:
        case FrameStreamTarget::Kind::Application:
            area = m_target.display.frame.intersected(m_rootRect);
            break;
        case FrameStreamTarget::Kind::Region:
            area = m_target.region.normalized().intersected(m_rootRect);
            m_target.region = area;
            break;
        case FrameStreamTarget::Kind::Window:
            if (m_target.window.windowID == 0)
                throw failed(QStringLiteral("There is no window to record."));
            if (m_target.window.topLevelID == 0)
                m_target.window.topLevelID = m_target.window.windowID;
            area = m_target.window.frame;
            break;
        }
        if (area.isEmpty())
            throw failed(QStringLiteral("The area to record lies outside the screen."));
        if (m_target.kind != FrameStreamTarget::Kind::Region)
            m_target.display.frame = m_target.display.frame.intersected(m_rootRect);
        return area.size();
    }

    void grabLoop()
    {
        const auto interval =
            std::chrono::nanoseconds(1'000'000'000LL / m_configuration.framesPerSecond);
        auto next = SteadyClock::now();
        auto nextCheck = next;
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (m_wake.wait_until(lock, next, [this] { return m_stopping; }))
                break;
            const auto tick = SteadyClock::now();
            // Ticks never come closer than the interval; missed ones are not made up.
            next += interval;
            if (next <= tick)
                next = tick + interval;
            if (m_queue.size() >= size_t(m_configuration.queueDepth)) {
                ++m_dropped; // the recorder is behind: this frame does not fit
                continue;
            }
            lock.unlock();
            std::optional<ScreenFrame> frame;
            std::optional<QString> error;
            try {
                if (tick >= nextCheck) {
                    checkSourceStillThere();
                    nextCheck = tick + std::chrono::seconds(1);
                }
                frame = grabFrame(tick, interval);
            } catch (const ScreenCaptureError &e) {
                error = xcb_connection_has_error(m_connection) ? connectionLost()
                                                               : e.userFacingMessage();
            }
            lock.lock();
            if (error) {
                qCWarning(lcFrameStream) << "the frame stream ends:" << *error;
                m_error = *error;
                m_failure = *error;
                m_wake.notify_all();
                return;
            }
            if (frame) {
                m_queue.push_back(std::move(*frame));
                m_wake.notify_all();
            }
        }
    }

    void deliveryLoop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty() || m_error; });
            if (m_stopping)
                return;
            if (!m_queue.empty()) {
                ScreenFrame frame = std::move(m_queue.front());
                m_queue.pop_front();
                lock.unlock();
                m_samples(std::move(frame));
                lock.lock();
                continue;
            }
            const QString message = *m_error;
            lock.unlock();
            m_errors(message);
            return;
        }
    }

    // A display that was unplugged ends the recording rather than leaving it to grab
    // whatever now lies at its place.
    void checkSourceStillThere()
    {
        if (m_target.kind != FrameStreamTarget::Kind::Display || m_target.display.displayID == 0 ||
            !m_hasMonitors)
            return;
        auto reply = owned(xcb_randr_get_monitors_reply(
            m_connection, xcb_randr_get_monitors(m_connection, m_root, 1), nullptr));
        if (!reply)
            throw failed(connectionLost());
        xcb_randr_monitor_info_iterator_t it =
            xcb_randr_get_monitors_monitors_iterator(reply.get());
        for (; it.rem; xcb_randr_monitor_info_next(&it)) {
            if (it.data->name == m_target.display.displayID)
                return;
        }
        throw failed(QStringLiteral("The display being recorded was disconnected."));
    }

    std::optional<ScreenFrame> grabFrame(SteadyClock::time_point tick,
                                         std::chrono::nanoseconds interval)
    {
        const FramePool::Buffer *buffer = nullptr;
        QImage image = m_pool->take(&buffer);
        if (image.isNull()) {
            ++m_dropped; // every buffer is still in the recorder's hands
            return std::nullopt;
        }
        GrabPlan plan = planGrab();
        const bool grabbed = grabInto(image, *buffer, plan);
        if (plan.namedPixmap != XCB_NONE)
            xcb_free_pixmap(m_connection, plan.namedPixmap);
        if (!grabbed)
            throw failed(QStringLiteral("The screen could not be read. The recording stopped."));
        if (plan.keep)
            paintBlackOutside(image, *plan.keep);
        if (m_configuration.showsCursor)
            drawPointer(image, plan.origin);
        ScreenFrame frame;
        const QSize scaledSize = m_configuration.frameSize;
        if (scaledSize.isValid() && !scaledSize.isEmpty() && scaledSize != image.size())
            frame.image = image.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
        else
            frame.image = std::move(image);
        frame.time = tick.time_since_epoch();
        frame.duration = interval;
        return frame;
    }

    GrabPlan planGrab()
    {
        GrabPlan plan;
        plan.drawable = m_root;
        switch (m_target.kind) {
        case FrameStreamTarget::Kind::Display:
            plan.source = m_target.display.frame;
            break;
        case FrameStreamTarget::Kind::Region:
            plan.source = m_target.region;
            break;
        case FrameStreamTarget::Kind::Application:
            plan.source = m_target.display.frame;
            plan.keep = applicationPixels();
            break;
        case FrameStreamTarget::Kind::Window:
            planWindow(plan);
            return plan;
        }
        plan.origin = plan.source.topLeft();
        return plan;
    }

    // Where the application's windows show, in frame coordinates: each of its windows
    // less what other applications' windows in front of it cover.
    //
    // Listing the windows costs a round of requests per window, so the region is kept
    // and listed anew only when a top-level window was moved, restacked, mapped or
    // unmapped, and once a second in case a change went unseen.
    QRegion applicationPixels()
    {
        bool changed = !m_applicationRegion;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            switch (event->response_type & 0x7f) {
            case XCB_CONFIGURE_NOTIFY:
            case XCB_MAP_NOTIFY:
            case XCB_UNMAP_NOTIFY:
            case XCB_DESTROY_NOTIFY:
            case XCB_REPARENT_NOTIFY:
            case XCB_CIRCULATE_NOTIFY:
                changed = true;
                break;
            default:
                break;
            }
            std::free(event);
        }
        const auto now = SteadyClock::now();
        if (!changed && now - m_applicationListed < std::chrono::seconds(1))
            return *m_applicationRegion;
        m_applicationListed = now;
        m_applicationRegion = listApplicationPixels();
        return *m_applicationRegion;
    }

    QRegion listApplicationPixels()
    {
        const QList<ScreenWindow> windows =
            m_windows->shareableContent(false, true).windows; // front to back
        QRegion shown;
        QRegion coveredByOthers;
        for (const ScreenWindow &window : windows) {
            const bool ours = window.owningApplication &&
                              window.owningApplication->processID == m_target.processID;
            if (ours)
                shown += QRegion(window.frame) - coveredByOthers;
            else
                coveredByOthers += window.outerFrame.isEmpty() ? window.frame : window.outerFrame;
        }
        return (shown & m_target.display.frame).translated(-m_target.display.frame.topLeft());
    }

    void planWindow(GrabPlan &plan)
    {
        const xcb_window_t client = m_target.window.windowID;
        const xcb_window_t topLevel = m_target.window.topLevelID;
        auto geometryCookie = xcb_get_geometry(m_connection, client);
        auto clientCookie = xcb_translate_coordinates(m_connection, client, m_root, 0, 0);
        auto topCookie = xcb_translate_coordinates(m_connection, topLevel, m_root, 0, 0);
        auto geometry = owned(xcb_get_geometry_reply(m_connection, geometryCookie, nullptr));
        auto clientAt = owned(xcb_translate_coordinates_reply(m_connection, clientCookie, nullptr));
        auto topAt = owned(xcb_translate_coordinates_reply(m_connection, topCookie, nullptr));
        if (xcb_connection_has_error(m_connection))
            throw failed(connectionLost());
        if (!geometry || !clientAt || !topAt)
            throw failed(QStringLiteral("The window being recorded was closed."));
        const QRect frame(clientAt->dst_x, clientAt->dst_y,
                          std::min<int>(geometry->width, m_frameSize.width()),
                          std::min<int>(geometry->height, m_frameSize.height()));
        plan.origin = frame.topLeft();
        if (compositingManagerRunning()) {
            const xcb_pixmap_t pixmap = xcb_generate_id(m_connection);
            auto named =
                owned(xcb_request_check(m_connection, xcb_composite_name_window_pixmap_checked(
                                                          m_connection, topLevel, pixmap)));
            if (!named) {
                plan.drawable = pixmap;
                plan.namedPixmap = pixmap;
                plan.source =
                    QRect(frame.topLeft() - QPoint(topAt->dst_x, topAt->dst_y), frame.size());
                return;
            }
        }
        // Without kept contents: what the screen shows at the window's place.
        const QRect onScreen = frame.intersected(m_rootRect);
        plan.source = onScreen;
        plan.at = onScreen.topLeft() - frame.topLeft();
    }

    bool compositingManagerRunning()
    {
        if (!m_hasComposite || m_compositingSelection == XCB_ATOM_NONE)
            return false;
        auto owner = owned(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, m_compositingSelection), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    // Fills the frame from the plan: straight into the frame's own buffer when the grab
    // covers it all, else through the scratch buffer onto black.
    bool grabInto(QImage &image, const FramePool::Buffer &buffer, const GrabPlan &plan)
    {
        const bool whole = plan.at.isNull() && plan.source.size() == image.size();
        if (!whole)
            image.fill(Qt::black);
        if (plan.source.isEmpty())
            return true; // the window lies off the screen: black
        const int width = plan.source.width();
        const int height = plan.source.height();
        const size_t stride = size_t(width) * 4;
        const FramePool::Buffer &target = whole ? buffer : m_pool->scratch();
        const uchar *pixels = nullptr;
        XcbReply<xcb_get_image_reply_t> plain;
        if (target.shared) {
            auto reply = owned(xcb_shm_get_image_reply(
                m_connection,
                xcb_shm_get_image(m_connection, plan.drawable, int16_t(plan.source.x()),
                                  int16_t(plan.source.y()), uint16_t(width), uint16_t(height), ~0u,
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, target.segment, 0),
                nullptr));
            if (reply)
                pixels = target.data;
        }
        if (!pixels) {
            plain.reset(xcb_get_image_reply(m_connection,
                                            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                          plan.drawable, int16_t(plan.source.x()),
                                                          int16_t(plan.source.y()), uint16_t(width),
                                                          uint16_t(height), ~0u),
                                            nullptr));
            if (!plain || size_t(xcb_get_image_data_length(plain.get())) < stride * size_t(height))
                return false;
            pixels = xcb_get_image_data(plain.get());
        }
        for (int y = 0; y < height; ++y) {
            auto *row = reinterpret_cast<quint32 *>(image.scanLine(plan.at.y() + y)) + plan.at.x();
            if (pixels != image.constBits())
                std::memcpy(row, pixels + size_t(y) * stride, stride);
            // The pad byte of a 24-bit visual is undefined, and a 32-bit window's
            // premultiplied pixels made opaque are that window over black.
            for (int x = 0; x < width; ++x)
                row[x] |= 0xff000000u;
        }
        return true;
    }

    static void paintBlackOutside(QImage &image, const QRegion &keep)
    {
        const QRegion black = QRegion(image.rect()) - keep;
        for (const QRect &rect : black) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
                std::fill(row + rect.left(), row + rect.right() + 1, 0xff000000u);
            }
        }
    }

    void drawPointer(QImage &image, QPoint origin)
    {
        if (!m_hasXFixes)
            return;
        auto cursor = owned(xcb_xfixes_get_cursor_image_reply(
            m_connection, xcb_xfixes_get_cursor_image(m_connection), nullptr));
        if (!cursor || cursor->width == 0 || cursor->height == 0)
            return;
        if (cursor->cursor_serial != m_sprite.serial || m_sprite.pixels.empty()) {
            const uint32_t *pixels = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
            m_sprite.serial = cursor->cursor_serial;
            m_sprite.size = QSize(cursor->width, cursor->height);
            m_sprite.hotspot = QPoint(cursor->xhot, cursor->yhot);
            m_sprite.pixels.assign(pixels, pixels + size_t(cursor->width) * cursor->height);
        }
        const QPoint at = QPoint(cursor->x, cursor->y) - m_sprite.hotspot - origin;
        const QRect onFrame = QRect(at, m_sprite.size).intersected(image.rect());
        for (int y = onFrame.top(); y <= onFrame.bottom(); ++y) {
            auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
            const quint32 *source =
                m_sprite.pixels.data() + size_t(y - at.y()) * size_t(m_sprite.size.width());
            for (int x = onFrame.left(); x <= onFrame.right(); ++x) {
                const quint32 s = source[x - at.x()];
                const quint32 alpha = s >> 24;
                if (alpha == 0)
                    continue;
                const quint32 d = row[x];
                const quint32 keep = 255 - alpha;
                const auto channel = [&](int shift) {
                    return (((s >> shift) & 0xff) + (((d >> shift) & 0xff) * keep + 127) / 255) &
                           0xff;
                };
                row[x] = 0xff000000u | (channel(16) << 16) | (channel(8) << 8) | channel(0);
            }
        }
    }

    FrameStreamTarget m_target;
    FrameStreamConfiguration m_configuration;
    std::shared_ptr<ScreenCapture> m_windows;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    int m_rootDepth = 24;
    QRect m_rootRect;
    QSize m_frameSize;
    bool m_hasShm = false;
    bool m_hasXFixes = false;
    bool m_hasComposite = false;
    bool m_hasMonitors = false;
    xcb_atom_t m_compositingSelection = XCB_ATOM_NONE;
    std::shared_ptr<FramePool> m_pool;
    CursorSprite m_sprite;
    std::optional<QRegion> m_applicationRegion;
    SteadyClock::time_point m_applicationListed{};

    SampleHandler m_samples;
    ErrorHandler m_errors;
    std::thread m_grabber;
    std::thread m_delivery;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::deque<ScreenFrame> m_queue;
    std::optional<QString> m_error;
    std::atomic<qint64> m_dropped{0};
    // A source that ended stays ended: starting again fails with why.
    std::optional<QString> m_failure;
};

} // namespace

std::unique_ptr<ScreenFrameStream> makeX11FrameStream(const QByteArray &displayName,
                                                      const FrameStreamTarget &target,
                                                      const FrameStreamConfiguration &configuration,
                                                      std::shared_ptr<ScreenCapture> windows)
{
    return std::make_unique<X11FrameStream>(displayName, target, configuration, std::move(windows));
}
