#include "platform/SocketPoller.h"

#include <winsock2.h>
#include <windows.h>
#include <cstddef>

#include "platform/SocketErrorCodes.h"

namespace tarvex::platform {

namespace {

// An fd_set is a count followed by an array of handles; select reads as many as the count says,
// so a set sized to fit holds more than the header's FD_SETSIZE of 64.
constexpr size_t kArrayOffset = offsetof(fd_set, fd_array);

size_t SetBytes(size_t handles) {
    return kArrayOffset + (handles ? handles : 1) * sizeof(SOCKET);
}

fd_set* SetAt(std::vector<unsigned char>& scratch, size_t offset) {
    return reinterpret_cast<fd_set*>(scratch.data() + offset);
}

void Put(fd_set* set, SOCKET handle) {
    set->fd_array[set->fd_count++] = handle;
}

bool Has(fd_set* set, SOCKET handle) {
    for (u_int i = 0; i < set->fd_count; ++i) {
        if (set->fd_array[i] == handle) {
            return true;
        }
    }
    return false;
}

} // namespace

int32_t SocketPoller::Wait(int32_t timeoutMs) {
    size_t handles = m_entries.size() + (m_wake ? 1 : 0);
    size_t setBytes = (SetBytes(handles) + alignof(SOCKET) - 1) / alignof(SOCKET) * alignof(SOCKET);
    m_scratch.assign(2 * setBytes, 0);
    fd_set* readable = SetAt(m_scratch, 0);
    fd_set* writable = SetAt(m_scratch, setBytes);
    // No exception set: urgent data shows there alone and stays until it is read, so watching it
    // would end every wait at once for as long as a peer's urgent byte sits unread. A failed
    // connection shows as readable (and writable) anyway.
    for (Entry& entry : m_entries) {
        SOCKET handle = static_cast<SOCKET>(entry.handle);
        if (entry.wanted & kSocketReadable) {
            Put(readable, handle);
        }
        if (entry.wanted & kSocketWritable) {
            Put(writable, handle);
        }
        entry.happened = 0;
    }
    if (m_wake) {
        Put(readable, static_cast<SOCKET>(m_wake->m_read));
    }
    m_wakeFired = false;
    if (readable->fd_count == 0 && writable->fd_count == 0) {
        // select refuses to wait on nothing.
        Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
        return 0;
    }
    timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int result =
        select(0, readable->fd_count ? readable : nullptr, writable->fd_count ? writable : nullptr,
               nullptr, timeoutMs < 0 ? nullptr : &wait);
    if (result < 0) {
        return -1;
    }
    int32_t ready = 0;
    for (Entry& entry : m_entries) {
        SOCKET handle = static_cast<SOCKET>(entry.handle);
        int32_t happened = 0;
        if ((entry.wanted & kSocketReadable) && Has(readable, handle)) {
            happened |= kSocketReadable;
        }
        if ((entry.wanted & kSocketWritable) && Has(writable, handle)) {
            happened |= kSocketWritable;
        }
        entry.happened = happened;
        ready += happened != 0;
    }
    if (m_wake && Has(readable, static_cast<SOCKET>(m_wake->m_read))) {
        m_wakeFired = true;
    }
    return ready;
}

} // namespace tarvex::platform
