/*
 * Counts open connections by sweeping the list of tickets, which also drops the closed ones, and
 * adds a ticket for a newcomer.
 */
#include "ConnectionLedger.h"

#include <new>

namespace tarvex::transport {

ConnectionLedger::Counts ConnectionLedger::CountOpen(uint32_t peer) {
    Counts counts;
    size_t kept = 0;
    // Open tickets slide down over closed ones in order: with open, closed, open, the third moves
    // to index 1 and the list shrinks to 2.
    for (size_t i = 0; i < m_tickets.size(); ++i) {
        if (!m_tickets[i]->IsOpen()) {
            continue;
        }
        if (m_tickets[i]->peer() == peer) {
            ++counts.forPeer;
        }
        if (kept != i) {
            m_tickets[kept] = std::move(m_tickets[i]);
        }
        ++kept;
    }
    m_tickets.resize(kept);
    counts.total = kept;
    return counts;
}

std::shared_ptr<ConnectionTicket> ConnectionLedger::Issue(uint32_t peer) {
    try {
        auto ticket = std::make_shared<ConnectionTicket>(peer);
        m_tickets.push_back(ticket);
        return ticket;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace tarvex::transport
