#include "platform/X11SegmentPool.h"

#include <sys/shm.h>

namespace {

struct ImageLease
{
    std::shared_ptr<X11SegmentPool> pool;
    X11SegmentPool::Lease lease;
};

} // namespace

X11SegmentPool::~X11SegmentPool()
{
    close();
}

std::optional<X11SegmentPool::Lease> X11SegmentPool::take(std::size_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_spare && m_spare->bytes >= bytes) {
            const Lease lease = *m_spare;
            m_spare.reset();
            return lease;
        }
    }
    const std::optional<X11SharedSegment> segment = attachX11SharedSegment(m_connection, bytes);
    if (!segment)
        return std::nullopt;
    return Lease{*segment, bytes};
}

void X11SegmentPool::giveBack(const Lease &lease)
{
    std::lock_guard lock(m_mutex);
    if (m_open && (!m_spare || m_spare->bytes < lease.bytes)) {
        if (m_spare)
            release(*m_spare);
        m_spare = lease;
        return;
    }
    release(lease);
}

QImage X11SegmentPool::imageOver(const Lease &lease, QSize size, QImage::Format format)
{
    auto *owner = new ImageLease{shared_from_this(), lease};
    const auto returnSegment = [](void *info) {
        auto *held = static_cast<ImageLease *>(info);
        held->pool->giveBack(held->lease);
        delete held;
    };
    QImage image(static_cast<uchar *>(lease.segment.address), size.width(), size.height(), size.width() * 4,
                 format, returnSegment, owner);
    if (image.isNull()) {
        // Qt calls no clean-up for an image it could not make.
        delete owner;
        giveBack(lease);
    }
    return image;
}

void X11SegmentPool::close()
{
    std::lock_guard lock(m_mutex);
    if (m_spare)
        release(*m_spare);
    m_spare.reset();
    m_open = false;
}

void X11SegmentPool::release(const Lease &lease)
{
    // Called with the mutex held, so close() cannot pull the connection away meanwhile.
    if (m_open) {
        xcb_shm_detach(m_connection, lease.segment.segment);
        xcb_flush(m_connection);
    }
    shmdt(lease.segment.address);
}
