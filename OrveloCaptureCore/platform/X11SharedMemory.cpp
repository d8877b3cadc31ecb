#include "platform/X11SharedMemory.h"

#include <cstdlib>
#include <sys/ipc.h>
#include <sys/shm.h>

std::optional<X11SharedSegment> attachX11SharedSegment(xcb_connection_t *connection, std::size_t bytes)
{
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return std::nullopt;
    void *address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void *>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return std::nullopt;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    xcb_generic_error_t *error =
        xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, id, 0));
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(address);
        return std::nullopt;
    }
    return X11SharedSegment{address, segment};
}

