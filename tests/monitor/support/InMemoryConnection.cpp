/*
 * Joins a session's transport calls to a test-driven peer through shared buffers, flags and
 * counters. InMemoryTransport has no state of its own: it works on the InMemoryConnection it
 * refers to, under that object's lock. Receive and Send block on the one condition variable, and
 * PeerSend, PeerClose, HoldSends and Close change the state and wake them. The test's WaitFor
 * methods sleep on the same variable with other predicates, which is why changes are announced
 * with notify_all: notify_one could wake a waiter whose condition is still false.
 */
#include "InMemoryConnection.h"

#include <algorithm>
#include <cstring>

namespace monitor_test {

class InMemoryTransport final : public CTransportClient {
public:
    explicit InMemoryTransport(InMemoryConnection& connection) : m_connection(connection) {}

    void Release() override {
        std::lock_guard<std::mutex> guard(m_connection.m_lock);
        // Checked before the count goes up, so the first Release is not a misuse but a second one
        // is.
        CountLateCall();
        m_connection.m_events += 'r';
        ++m_connection.m_releaseCalls;
        m_connection.m_changed.notify_all();
    }
    int32_t GetInfo(CPluginString*) override { return Unused(); }
    int32_t GetError() override { return Unused(); }
    CPluginString* GetErrorText(int32_t) override {
        Unused();
        return nullptr;
    }
    int32_t Create() override { return Unused(); }

    void Close() override {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(m_connection.m_lock);
            // Copied so that it can run with the lock released. The mutex is not recursive, so a
            // hook that called PeerSend or Events with the lock held would deadlock.
            hook = m_connection.m_onClose;
        }
        if (hook) {
            hook();
        }
        std::lock_guard<std::mutex> guard(m_connection.m_lock);
        // The lock is taken again only now, so until the hook returns the connection still counts
        // as open and a waiting Receive or Send keeps waiting.
        CountLateCall();
        m_connection.m_events += 'c';
        ++m_connection.m_closeCalls;
        m_connection.m_closed = true;
        m_connection.m_changed.notify_all();
    }
    int32_t Open(const char*) override { return Unused(); }
    int32_t IsConnected() override { return Unused(); }

    // Blocks until there are bytes, the peer closes or the session's own side closes. Bytes form a
    // stream without message bounds: after PeerSend("abcdef"), a Receive of 4 gives "abcd" and the
    // next one gives "ef".
    int32_t Receive(void* buffer, int32_t length) override {
        std::unique_lock<std::mutex> held(m_connection.m_lock);
        CountLateCall();
        m_connection.m_changed.wait(held, [this] {
            return m_connection.m_closed || m_connection.m_peerClosed ||
                   !m_connection.m_incoming.empty();
        });
        // A local close wins over queued bytes, which are then not delivered.
        if (m_connection.m_closed) {
            return -1;
        }
        // Tested before the peer's close is reported, so bytes sent before PeerClose are still
        // received and 0 comes only once they are used up.
        if (m_connection.m_incoming.empty()) {
            return 0; // the peer closed
        }
        size_t count = std::min(m_connection.m_incoming.size(), static_cast<size_t>(length));
        memcpy(buffer, m_connection.m_incoming.data(), count);
        m_connection.m_incoming.erase(0, count);
        return static_cast<int32_t>(count);
    }

    int32_t Send(const void* data, int32_t length) override {
        std::unique_lock<std::mutex> held(m_connection.m_lock);
        CountLateCall();
        // The call is logged on entry, so a Send that is held or fails still shows in Events and
        // SendCalls, while Sent grows only on success.
        m_connection.m_events += 's';
        ++m_connection.m_sendCalls;
        // Set before the notify so that WaitForHeldSend sees it; the wait below releases the lock
        // and lets that thread check.
        m_connection.m_sendWaiting = m_connection.m_holdSends;
        m_connection.m_changed.notify_all();
        m_connection.m_changed.wait(held, [this] {
            return m_connection.m_closed || m_connection.m_peerClosed || !m_connection.m_holdSends;
        });
        m_connection.m_sendWaiting = false;
        // Either close may have ended the wait, even with the hold still on; the data is then
        // discarded whole.
        if (m_connection.m_closed || m_connection.m_peerClosed) {
            return -1;
        }
        m_connection.m_sent.append(static_cast<const char*>(data), static_cast<size_t>(length));
        m_connection.m_changed.notify_all();
        return length;
    }

    int32_t WaitFor(int32_t, int32_t) override { return Unused(); }
    int32_t GetRemoteAddress(CPluginString*) override { return Unused(); }
    int32_t GetLocalAddress(CPluginString*) override { return Unused(); }
    int32_t GetPeerAddress(CPluginString*) override { return Unused(); }

private:
    // Called with the connection's lock held.
    void CountLateCall() {
        // Release leaves the object in place, so a release count above zero is what marks a call
        // as late.
        if (m_connection.m_releaseCalls > 0) {
            ++m_connection.m_misuses;
        }
    }
    // Operations a session never calls.
    int32_t Unused() {
        // Takes the lock itself, unlike CountLateCall, so it must not be called with the lock
        // held.
        std::lock_guard<std::mutex> guard(m_connection.m_lock);
        ++m_connection.m_misuses;
        return -1;
    }

    InMemoryConnection& m_connection;
};

std::shared_ptr<InMemoryConnection> InMemoryConnection::Create() {
    // The constructor is private, which rules out std::make_shared. The transport comes second
    // because it needs the finished object; it keeps a plain reference, so the two form no
    // ownership cycle.
    std::shared_ptr<InMemoryConnection> connection(new InMemoryConnection());
    connection->m_transport = std::make_unique<InMemoryTransport>(*connection);
    return connection;
}

// Defined here because destroying the unique_ptr needs the complete InMemoryTransport, which the
// header only declares.
InMemoryConnection::~InMemoryConnection() = default;

CTransportClient* InMemoryConnection::Transport() {
    return m_transport.get();
}

void InMemoryConnection::PeerSend(const std::string& bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_incoming += bytes;
    m_changed.notify_all();
}

void InMemoryConnection::PeerClose() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_peerClosed = true;
    m_changed.notify_all();
}

void InMemoryConnection::OnClose(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_onClose = std::move(hook);
}

void InMemoryConnection::HoldSends(bool hold) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_holdSends = hold;
    m_changed.notify_all();
}

bool InMemoryConnection::WaitForHeldSend(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> held(m_lock);
    // The flag is tested before sleeping, so a Send that is already held is found at once.
    return m_changed.wait_for(held, timeout, [this] { return m_sendWaiting; });
}

bool InMemoryConnection::WaitForRelease(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> held(m_lock);
    // The count never goes down, so a Release that came before this call is not missed.
    return m_changed.wait_for(held, timeout, [this] { return m_releaseCalls > 0; });
}

bool InMemoryConnection::WaitForClose(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> held(m_lock);
    return m_changed.wait_for(held, timeout, [this] { return m_closeCalls > 0; });
}

std::string InMemoryConnection::Sent() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sent;
}

int InMemoryConnection::CloseCalls() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_closeCalls;
}

int InMemoryConnection::ReleaseCalls() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_releaseCalls;
}

int InMemoryConnection::Misuses() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_misuses;
}

int InMemoryConnection::SendCalls() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sendCalls;
}

std::string InMemoryConnection::Events() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

} // namespace monitor_test
