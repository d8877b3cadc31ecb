#pragma once

#include "platform/X11SharedMemory.h"

#include <QImage>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

// Shared-memory segments that become the pixels of the images grabbed into them, so a
// grab hands its picture over without copying it. A segment comes back when the last
// copy of its image goes, from whatever thread; one is kept for the next grab and any
// other is released. Images may outlive the pool's connection: once the pool is closed
// their segments are only unmapped (the server let go of them when the connection did).
class X11SegmentPool : public std::enable_shared_from_this<X11SegmentPool>
{
public:
    explicit X11SegmentPool(xcb_connection_t *connection) : m_connection(connection) {}
    ~X11SegmentPool();

    struct Lease
    {
        X11SharedSegment segment;
        std::size_t bytes = 0;
    };

    // A segment of at least `bytes`: the spare one when it is large enough (a region's
    // image may then hold a whole screen's segment while it lives, as long as a grab
    // of the whole screen used to), else a new one. Nothing when the server cannot
    // attach one.
    std::optional<Lease> take(std::size_t bytes);
    // Gives a segment taken but not handed out back.
    void giveBack(const Lease &lease);
    // An image of `size` over the segment's pixels (`format`, rows packed), which
    // returns the segment when it goes.
    QImage imageOver(const Lease &lease, QSize size, QImage::Format format);
    // The connection is about to close: the spare goes, later returns only unmap.
    void close();

private:
    void release(const Lease &lease);

    std::mutex m_mutex;
    xcb_connection_t *m_connection;
    bool m_open = true;
    std::optional<Lease> m_spare;
};
