#pragma once
// CVelnetTransportServer: a listening TCP endpoint on one port of every local IPv4 address
// (kind 2). Accept hands out connections on which the security negotiation has already run.
//
// Negotiations overlap: accepted connections stay non-blocking while theirs runs, and Wait drives
// every pending one with a single poll/select together with the listening socket. Wait returns
// above 0 once a negotiation has finished, and Accept hands out a finished one (null for one that
// failed or a peer that was turned away). So a silent peer never delays another, and holds
// nothing past its negotiation deadline. Each peer address may have a limited number of
// negotiations under way; beyond it, its oldest one is ended. A peer outside the allow-list is
// closed before the offer.
//
// Threads: one thread drives the object (Create, Open, Wait, Accept, Close, Release); the server
// transport makes no threads of its own. Close may also come from another thread while that one
// is blocked in Wait or Accept: it wakes the wait, which then returns -1 (null), and the pending
// connections are closed by whichever of the two leaves last. No locks; the pending table is
// touched only by the thread inside the object's gate.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "ConnectionLedger.h"
#include "Deadline.h"
#include "RefusalLog.h"
#include "ServerNegotiation.h"
#include "TransportPlugin.h"
#include "platform/Socket.h"
#include "platform/SocketPoller.h"
#include "platform/SocketWakeSignal.h"
#include "platform/UseGate.h"

namespace tarvex::velnet {

class CVelnetTransportClient;

// What a failed accept on the listening socket means for the server transport.
enum class AcceptFailure {
    kThisConnection, // one connection was lost: Accept hands out a null, the server listens on
    kOutOfResources, // descriptors or buffers ran out: the listening socket rests a moment
    kListenerBroken, // the listening socket itself is unusable: Wait fails
};
AcceptFailure ClassifyAcceptError(int32_t socketError);

class CVelnetTransportServer final : public CTransportServer {
public:
    // How many connections one round of Wait takes from the listening socket before it serves
    // the ones it already has.
    static constexpr int kAcceptBatch = 64;
    // How long the listening socket rests when the process is out of descriptors.
    static constexpr int32_t kOutOfHandlesPauseMs = 100;

    static CVelnetTransportServer* New();

    void Release() override;
    int32_t GetInfo(CPluginString* out) override;
    int32_t GetError() override;
    CPluginString* GetErrorText(int32_t code) override;
    int32_t Create() override;
    int32_t Close() override;
    int32_t Open(const char* config, int32_t backlog) override;
    int32_t Wait(int32_t timeoutMs) override;
    CTransportClient* Accept() override;

    // Negotiations under way (for diagnostics and tests of the bounds).
    size_t PendingCount() const { return m_pending.size(); }

private:
    CVelnetTransportServer() = default;
    ~CVelnetTransportServer();

    size_t FinishedCount() const { return m_finished.size() + m_failedFinished; }
    // Runs accepts and negotiations until one finished, the time is up or the object is closed.
    int32_t Drive(int32_t timeoutMs);
    // Takes waiting connections; the socket layer's error when taking them failed, else 0.
    int32_t AcceptWaiting(TimePoint now);
    void Admit(CVelnetTransportClient* connection, const platform::SocketAddress& peer,
               TimePoint now);
    // Moves every ended negotiation out of the table (only while the poller holds no socket).
    void CollectEnded();
    // Closes and frees everything that belongs to a closed server.
    void DropAll();

    platform::Socket m_socket;
    std::atomic<int32_t> m_mode{1};
    platform::UseGate m_gate;
    platform::SocketWakeSignal m_wake;
    platform::SocketPoller m_poller;
    std::vector<std::unique_ptr<ServerNegotiation>> m_pending; // in accept order
    std::deque<CVelnetTransportClient*> m_finished;            // negotiated, not yet handed out
    size_t m_failedFinished = 0;                               // nulls still to hand out
    TimePoint m_acceptPausedUntil{};
    bool m_acceptFailedLast = false;
    ConnectionLedger m_ledger;
    RefusalLog m_refusals;
};

} // namespace tarvex::velnet
