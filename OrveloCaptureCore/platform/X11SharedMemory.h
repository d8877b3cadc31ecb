#pragma once

#include <cstddef>
#include <optional>
#include <xcb/shm.h>
#include <xcb/xcb.h>

// A System V shared-memory segment that the X server writes images into (MIT-SHM).
struct X11SharedSegment
{
    void *address = nullptr;
    xcb_shm_seg_t segment = 0;
};

// Creates a private segment of `bytes` and attaches it on both sides; nothing when the
// server cannot attach it (a remote display). The segment is marked for removal at
// once, so it disappears when both sides detach, even when this process dies.
std::optional<X11SharedSegment> attachX11SharedSegment(xcb_connection_t *connection, std::size_t bytes);

