#pragma once

#include <cstdlib>
#include <memory>

// What xcb returns (replies, events, errors) is malloc'd and handed over to the caller.
struct FreeDeleter
{
    void operator()(void *pointer) const { std::free(pointer); }
};

template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

template <typename T> XcbReply<T> owned(T *reply)
{
    return XcbReply<T>(reply);
}
