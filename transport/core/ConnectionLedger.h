#pragma once
// The connections of one server transport that are still open (those in negotiation and those
// handed out by Accept), overall and per peer address, for the caps on them.
//
// Each connection holds a ticket; closing the connection marks its ticket closed, on whatever
// thread that happens (the session's worker, long after Accept). The ledger forgets closed tickets
// when it counts. A ticket outlives whichever side lets go of it last.
//
// Threads: the ledger is used only by the thread that drives the server transport; a ticket's
// mark is atomic, so no lock is needed.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvex::transport {

class ConnectionTicket {
public:
    explicit ConnectionTicket(uint32_t peer) : m_peer(peer) {}
    uint32_t peer() const { return m_peer; }
    bool IsOpen() const { return m_open.load(std::memory_order_acquire); }
    void MarkClosed() { m_open.store(false, std::memory_order_release); }

private:
    const uint32_t m_peer;
    std::atomic<bool> m_open{true};
};

class ConnectionLedger {
public:
    struct Counts {
        size_t total = 0;
        size_t forPeer = 0;
    };
    // Forgets the closed tickets and counts the open ones, overall and for the peer address.
    Counts CountOpen(uint32_t peer);
    // A new open ticket for a connection from the peer, kept in the ledger; null when memory runs
    // out.
    std::shared_ptr<ConnectionTicket> Issue(uint32_t peer);
    void Clear() { m_tickets.clear(); }

private:
    std::vector<std::shared_ptr<ConnectionTicket>> m_tickets;
};

} // namespace tarvex::transport
