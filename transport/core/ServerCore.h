#pragma once
// The machinery of a server transport that every transport plug-in shares: a listening TCP
// endpoint on one port of every local IPv4 address whose Accept hands out connections on which
// the plug-in's handshake has already run.
//
// Handshakes overlap: accepted connections stay non-blocking while theirs runs, and Wait drives
// every pending one with a single poll/select together with the listening socket; it returns
// above 0 once one has finished, and Accept hands out a finished one (null for one that failed or
// a peer that was turned away). So a silent peer never delays another, and holds nothing past its
// negotiation deadline. The bounds (ServerBounds): the negotiation deadline; the request and send
// deadlines of handed-out connections; a quota of pending handshakes per peer address (beyond it
// the address's oldest one is ended); the allow-list (a stranger is closed before any byte); caps
// on connections still open overall and per address (a newcomer beyond one is closed before any
// byte, and logged at most once a minute). A failed accept of one connection gives a null; only a
// listening socket that is itself unusable fails Wait.
//
// Threads: one thread drives the object (Create, Listen, Wait, Accept, Close, destruction); the
// core makes no threads of its own. Close may also come from another thread while that one is
// blocked in Wait or Accept: it wakes the wait, which then returns -1 (null), and the pending
// connections are closed by whichever of the two leaves last. No locks; the pending table is
// touched only by the thread inside the object's gate.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "ConnectionLedger.h"
#include "Timing.h"
#include "RefusalLog.h"
#include "ServerBounds.h"
#include "ServerProtocol.h"
#include "platform/Socket.h"
#include "platform/SocketPoller.h"
#include "platform/SocketWakeSignal.h"
#include "platform/UseGate.h"

class CTransportClient;

namespace tarvex::transport {

class PendingConnection;

// What a failed accept on the listening socket means for the server transport.
enum class AcceptFailure {
    kThisConnection, // one connection was lost: Accept hands out a null, the server listens on
    kOutOfResources, // descriptors or buffers ran out: the listening socket rests a moment
    kListenerBroken, // the listening socket itself is unusable: Wait fails
};
AcceptFailure ClassifyAcceptError(int32_t socketError);

class ServerCore {
public:
    // How many connections one round of Wait takes from the listening socket before it serves
    // the ones it already has.
    static constexpr int kAcceptBatch = 64;
    // How long the listening socket rests when the process is out of descriptors, or when an
    // accept failed twice in a row.
    static constexpr int32_t kAcceptPauseMs = 100;

    explicit ServerCore(ServerProtocol& protocol);
    ~ServerCore();
    ServerCore(const ServerCore&) = delete;
    ServerCore& operator=(const ServerCore&) = delete;

    // True while a socket is held or a woken Wait of another thread has not left yet.
    bool IsInUse() const { return m_socket.IsOpen() || !m_gate.IsShut(); }
    // Makes a new listening socket (closing the old one first); 1, or 0 with the socket error.
    int32_t Create();
    // Closes the listening socket and every pending connection (now, or when a Wait of another
    // thread leaves); the close call's result, 0 or -1.
    int32_t Close();
    // With the bounds in force from now on: no-delay as they say, binds to the port of every
    // local address, listens with the backlog, and raises the process's descriptor limit to what
    // the caps need. False with the socket error.
    bool Listen(uint16_t port, int32_t backlog, const ServerBounds& bounds);
    // As CTransportServer::Wait and Accept.
    int32_t Wait(int32_t timeoutMs);
    CTransportClient* Accept();

    // The listening socket, for diagnostics (GetInfo).
    platform::Socket& ListeningSocket() { return m_socket; }
    // Handshakes under way (for diagnostics and tests of the bounds).
    size_t PendingCount() const { return m_pending.size(); }

private:
    size_t FinishedCount() const { return m_finished.size() + m_failedFinished; }
    // Runs accepts and handshakes until one finished, the time is up or the object is closed.
    int32_t Drive(int32_t timeoutMs);
    // Takes waiting connections; the socket layer's error when the listener is broken, else 0.
    int32_t AcceptWaiting(TimePoint now);
    void Admit(AcceptedConnection* connection, const platform::SocketAddress& peer, TimePoint now);
    // Moves every ended handshake out of the table (only while the poller holds no socket).
    void CollectEnded();
    // Closes and frees everything that belongs to a closed server.
    void DropAll();

    ServerProtocol& m_protocol;
    ServerBounds m_bounds;
    platform::Socket m_socket;
    platform::UseGate m_gate;
    platform::SocketWakeSignal m_wake;
    platform::SocketPoller m_poller;
    std::vector<std::unique_ptr<PendingConnection>> m_pending; // in accept order
    std::deque<CTransportClient*> m_finished;                  // negotiated, not yet handed out
    size_t m_failedFinished = 0;                               // nulls still to hand out
    TimePoint m_acceptPausedUntil{};
    bool m_acceptFailedLast = false;
    ConnectionLedger m_ledger;
    RefusalLog m_refusals;
};

} // namespace tarvex::transport
