#pragma once
// A signal that ends a SocketPoller wait from another thread (POSIX: an eventfd; Windows: a
// loopback datagram socket that sends to itself), so that a poll never has to be woken by
// closing a socket it still watches.
//
// Threads: Signal may be called from any thread; Reset only by the thread that polls.
#include <cstdint>

namespace tarvex::platform {

class SocketWakeSignal {
public:
    SocketWakeSignal() = default;
    ~SocketWakeSignal();
    SocketWakeSignal(const SocketWakeSignal&) = delete;
    SocketWakeSignal& operator=(const SocketWakeSignal&) = delete;

    // Makes the signal's handles; false (with the last socket error) on failure. Repeat calls
    // keep what exists.
    bool Create();
    bool IsCreated() const { return m_read != kInvalid; }
    void Signal();
    // Takes back every pending signal.
    void Reset();

private:
    friend class SocketPoller;
    static constexpr uintptr_t kInvalid = ~uintptr_t(0);
    uintptr_t m_read = kInvalid;
    uintptr_t m_write = kInvalid;
};

} // namespace tarvex::platform
