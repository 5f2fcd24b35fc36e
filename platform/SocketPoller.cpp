// The bookkeeping of SocketPoller, the same on every platform: each added socket is counted as in
// use until Clear, so a Close from another thread meanwhile cannot free its handle under the wait.
#include "platform/SocketPoller.h"

namespace tarvex::platform {

void SocketPoller::Clear() {
    for (Entry& entry : m_entries) {
        if (entry.socket->m_gate.Leave()) {
            entry.socket->ReleaseHandle();
        }
    }
    m_entries.clear();
}

bool SocketPoller::Add(Socket& socket, int32_t events) {
    if (!socket.m_gate.Enter()) {
        return false;
    }
    m_entries.push_back(Entry{&socket, socket.m_handle.load(std::memory_order_acquire), events, 0});
    return true;
}

} // namespace tarvex::platform
