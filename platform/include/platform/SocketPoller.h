#pragma once
// Waits for readiness on many sockets at once, plus an optional wake signal: poll() on POSIX
// (descriptors above 1023 work), select() with sets sized to fit on Windows.
//
// Threads: one thread owns a poller. While a socket is in the poller, the poller counts as a user
// of it, so a Close from another thread never lets its handle number be reused under the wait.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Socket.h"
#include "platform/SocketWakeSignal.h"

namespace tarvex::platform {

class SocketPoller {
public:
    SocketPoller() = default;
    ~SocketPoller() { Clear(); }
    SocketPoller(const SocketPoller&) = delete;
    SocketPoller& operator=(const SocketPoller&) = delete;

    // Forgets every socket (and closes the ones that were closed while in here).
    void Clear();
    // Watches the socket for the events (1 readable, 2 writable). The exceptional condition
    // (urgent data) is not watched: a peer's urgent byte must not end every wait at once. A socket
    // in error or hung up counts as readable and writable. False, and nothing added, when the
    // socket is closed.
    bool Add(Socket& socket, int32_t events);
    void SetWakeSignal(SocketWakeSignal* signal) { m_wake = signal; }
    size_t Count() const { return m_entries.size(); }

    // Waits; timeoutMs -1 without limit. Returns the number of sockets with events, 0 on time-out
    // or when only the wake signal fired, -1 on error.
    int32_t Wait(int32_t timeoutMs);
    // After Wait: what happened on entry `index` (readable 1, writable 2; for a socket in error or
    // hung up the asked bits).
    int32_t EventsOf(size_t index) const { return m_entries[index].happened; }
    bool WakeFired() const { return m_wakeFired; }

private:
    struct Entry {
        Socket* socket;
        uintptr_t handle;
        int32_t wanted;
        int32_t happened;
    };
    std::vector<Entry> m_entries;
    std::vector<unsigned char> m_scratch; // backend's wait structures, kept to avoid reallocation
    SocketWakeSignal* m_wake = nullptr;
    bool m_wakeFired = false;
};

} // namespace tarvex::platform
