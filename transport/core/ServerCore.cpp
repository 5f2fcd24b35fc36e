#include "ServerCore.h"

#include "TransportPlugin.h"

#include <new>

#include "PendingConnection.h"
#include "platform/DescriptorLimit.h"
#include "platform/SocketErrorCodes.h"
#include "platform/SocketLayer.h"

class CTransportClient;

namespace tarvex::transport {

namespace se = platform::socket_error;

AcceptFailure ClassifyAcceptError(int32_t error) {
    switch (error) {
    case se::kNotSocket:
    case se::kInvalidArgument:
    case se::kBadAddress:
    case se::kNotInitialised:
        // The listening socket itself is gone, not listening or unusable.
        return AcceptFailure::kListenerBroken;
    case se::kTooManyOpenFiles:
    case se::kNoBufferSpace:
        return AcceptFailure::kOutOfResources;
    default:
        // A refusal by a security module (EPERM), a protocol or network error of one connection
        // (EPROTO, ENETDOWN, EHOSTUNREACH, EOPNOTSUPP, ... which Linux passes on from the new
        // connection): that connection is lost, the listener is fine.
        return AcceptFailure::kThisConnection;
    }
}

ServerCore::ServerCore(ServerProtocol& protocol) : m_protocol(protocol) {
}

ServerCore::~ServerCore() {
    if (IsInUse()) {
        Close();
    }
    DropAll();
}

int32_t ServerCore::Create() {
    if (IsInUse()) {
        Close();
    }
    if (!m_gate.IsIdle()) {
        platform::SetLastSocketError(se::kInProgress);
        return 0;
    }
    if (!m_wake.Create()) {
        return 0;
    }
    m_wake.Reset();
    if (!m_socket.Create()) {
        return 0;
    }
    m_gate.Open();
    return 1;
}

int32_t ServerCore::Close() {
    bool inside = m_gate.Enter();
    bool releaseNow = m_gate.Shut();
    // Not shut down first; a Wait of another thread still holding the socket keeps it until it
    // leaves, and the wake signal tells it to.
    int32_t result = m_socket.Close(false);
    int32_t error = platform::GetLastSocketError();
    m_wake.Signal();
    if (inside ? m_gate.Leave() : releaseNow) {
        DropAll();
    }
    platform::SetLastSocketError(error);
    return result;
}

bool ServerCore::Listen(uint16_t port, int32_t backlog, const ServerBounds& bounds) {
    m_bounds = bounds;
    if (bounds.noDelay) {
        m_socket.SetNoDelay(bounds.noDelay);
    }
    // No other program may bind over our port (Windows would let it without this).
    m_socket.SetExclusiveAddressUse();
    if (!m_socket.Bind(port) || !m_socket.Listen(backlog)) {
        return false;
    }
    // Room for every connection the caps let in, each with what its session opens beside it
    // (process files, a process handle to terminate), and the server's own few.
    platform::RaiseDescriptorLimit(2 * static_cast<uint64_t>(bounds.maxConnections) + 64);
    // Taking a connection must never block: one that vanished after Wait saw it is simply gone.
    return m_socket.SetNonBlocking(true);
}

int32_t ServerCore::Wait(int32_t timeoutMs) {
    if (timeoutMs < -1) {
        platform::SetLastSocketError(se::kInvalidArgument);
        return -1;
    }
    if (!m_gate.Enter()) {
        platform::SetLastSocketError(se::kNotSocket);
        return -1;
    }
    int32_t result;
    try {
        result = Drive(timeoutMs);
    } catch (...) {
        m_poller.Clear();
        platform::SetLastSocketError(se::kNoBufferSpace);
        result = -1;
    }
    if (m_gate.Leave()) {
        DropAll();
    }
    return result;
}

CTransportClient* ServerCore::Accept() {
    if (!m_gate.Enter()) {
        platform::SetLastSocketError(se::kNotSocket);
        return nullptr;
    }
    CTransportClient* result = nullptr;
    try {
        // Called without a Wait that saw a finished one: wait as a blocking accept would.
        if (FinishedCount() == 0) {
            Drive(-1);
        }
        if (m_gate.IsShut()) {
            platform::SetLastSocketError(se::kNotSocket);
        } else if (!m_finished.empty()) {
            result = m_finished.front();
            m_finished.pop_front();
        } else if (m_failedFinished > 0) {
            --m_failedFinished;
        }
    } catch (...) {
        m_poller.Clear();
        platform::SetLastSocketError(se::kNoBufferSpace);
    }
    if (m_gate.Leave()) {
        DropAll();
        if (result) {
            result->Release();
            result = nullptr;
        }
    }
    return result;
}

int32_t ServerCore::Drive(int32_t timeoutMs) {
    const TimePoint end = timeoutMs >= 0 ? After(timeoutMs) : TimePoint::max();
    auto finished = [this] {
        return FinishedCount() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(FinishedCount());
    };
    for (;;) {
        if (m_gate.IsShut()) {
            platform::SetLastSocketError(se::kNotSocket);
            return -1;
        }
        TimePoint now = Clock::now();
        for (auto& pending : m_pending) {
            if (pending->status() == PendingConnection::Status::kRunning &&
                now >= pending->deadline()) {
                pending->Fail(se::kTimedOut);
            }
        }
        CollectEnded();
        if (FinishedCount() > 0) {
            return finished();
        }

        // One wait for the listening socket, every pending handshake and the wake signal.
        bool accepting = now >= m_acceptPausedUntil;
        m_poller.Clear();
        if (!m_poller.Add(m_socket, accepting ? platform::kSocketReadable : 0)) {
            platform::SetLastSocketError(se::kNotSocket);
            return -1;
        }
        TimePoint wakeAt = end;
        if (!accepting && m_acceptPausedUntil < wakeAt) {
            wakeAt = m_acceptPausedUntil;
        }
        size_t polled = m_pending.size();
        for (size_t i = 0; i < polled; ++i) {
            PendingConnection& pending = *m_pending[i];
            if (!m_poller.Add(pending.socket(), pending.WantedEvents())) {
                pending.Fail(se::kNotSocket);
                polled = i; // keep poller entries and table positions in step
                break;
            }
            if (pending.deadline() < wakeAt) {
                wakeAt = pending.deadline();
            }
        }
        m_poller.SetWakeSignal(&m_wake);
        int32_t ready = m_poller.Wait(wakeAt == TimePoint::max() ? -1 : MillisecondsLeft(wakeAt));
        // Whatever woke the wait (under Wine, a socket closed by another thread reads as ready),
        // a closed server touches nothing more.
        if (m_gate.IsShut()) {
            m_poller.Clear();
            platform::SetLastSocketError(se::kNotSocket);
            return -1;
        }
        if (ready < 0) {
            int32_t error = platform::GetLastSocketError();
            m_poller.Clear();
            platform::SetLastSocketError(error);
            return -1;
        }
        if (m_poller.WakeFired()) {
            m_wake.Reset();
        }
        now = Clock::now();
        for (size_t i = 0; i < polled; ++i) {
            if (m_poller.EventsOf(i + 1) != 0) {
                m_pending[i]->Advance();
            }
        }
        int32_t acceptError = 0;
        if (accepting && (m_poller.EventsOf(0) & platform::kSocketReadable)) {
            acceptError = AcceptWaiting(now);
        }
        m_poller.Clear();
        CollectEnded();
        if (FinishedCount() > 0) {
            return finished();
        }
        if (acceptError != 0) {
            // The listening socket itself is unusable: Wait fails with the socket layer's error.
            platform::SetLastSocketError(acceptError);
            return -1;
        }
        if (timeoutMs >= 0 && Clock::now() >= end) {
            return 0;
        }
    }
}

int32_t ServerCore::AcceptWaiting(TimePoint now) {
    const auto pause = std::chrono::milliseconds(kAcceptPauseMs);
    for (int i = 0; i < kAcceptBatch; ++i) {
        AcceptedConnection* connection = m_protocol.NewConnection();
        if (!connection) {
            m_acceptPausedUntil = now + pause;
            return 0;
        }
        platform::SocketAddress peer;
        platform::Socket::AcceptResult result =
            m_socket.Accept(connection->SocketForAccept(), &peer);
        if (result != platform::Socket::AcceptResult::kAccepted) {
            int32_t error = platform::GetLastSocketError();
            connection->Discard();
            if (result == platform::Socket::AcceptResult::kNoneWaiting) {
                m_acceptFailedLast = false;
                return 0;
            }
            switch (ClassifyAcceptError(error)) {
            case AcceptFailure::kListenerBroken:
                return error;
            case AcceptFailure::kOutOfResources:
                // The listening socket stays readable, so rest it instead of spinning; the
                // connection waits in the backlog meanwhile.
                m_acceptPausedUntil = now + pause;
                return 0;
            case AcceptFailure::kThisConnection:
                // Accept hands out a null for it. A failure that repeats at once (a refusal
                // that leaves the connection queued) rests the listening socket as a lack of
                // descriptors does, so that the loop never spins on it.
                ++m_failedFinished;
                if (m_acceptFailedLast) {
                    m_acceptPausedUntil = now + pause;
                }
                m_acceptFailedLast = true;
                return 0;
            }
            return error;
        }
        m_acceptFailedLast = false;
        connection->OnAccepted(peer);
        Admit(connection, peer, now);
    }
    return 0;
}

void ServerCore::Admit(AcceptedConnection* connection, const platform::SocketAddress& peer,
                       TimePoint now) {
    if (!m_bounds.allowedHosts.Allows(peer.ipv4)) {
        // A stranger: closed before the first byte; Accept hands out a null for it.
        connection->Discard();
        ++m_failedFinished;
        return;
    }
    // The caps on connections still open (in negotiation or handed out), overall and per peer
    // address: a newcomer beyond either is closed before any byte.
    ConnectionLedger::Counts open = m_ledger.CountOpen(peer.ipv4);
    bool overall = open.total >= static_cast<size_t>(m_bounds.maxConnections);
    if (overall || open.forPeer >= static_cast<size_t>(m_bounds.maxConnectionsPerHost)) {
        m_refusals.Note(peer.ipv4, overall,
                        overall ? m_bounds.maxConnections : m_bounds.maxConnectionsPerHost, now);
        connection->Discard();
        ++m_failedFinished;
        return;
    }
    std::shared_ptr<ConnectionTicket> ticket = m_ledger.Issue(peer.ipv4);
    if (!ticket) {
        connection->Discard();
        ++m_failedFinished;
        return;
    }
    connection->SetTicket(std::move(ticket));

    // One peer address holds at most its quota of the table: its oldest handshake (the one most
    // likely stuck; a real client answers within a round trip) makes room for the newcomer.
    int32_t running = 0;
    PendingConnection* oldest = nullptr;
    for (auto& pending : m_pending) {
        if (pending->status() == PendingConnection::Status::kRunning &&
            pending->peerAddress() == peer.ipv4) {
            if (!oldest) {
                oldest = pending.get();
            }
            ++running;
        }
    }
    if (oldest && running >= m_bounds.maxPendingPerHost) {
        oldest->Fail(se::kConnectionAborted);
    }

    platform::Socket& socket = connection->SocketForAccept();
    if (m_bounds.noDelay) {
        socket.SetNoDelay(m_bounds.noDelay);
    }
    socket.SetNonBlocking(true);
    std::unique_ptr<ServerHandshake> handshake = m_protocol.NewHandshake(peer);
    PendingConnection* pending =
        handshake
            ? new (std::nothrow)
                  PendingConnection(connection, std::move(handshake), peer, now,
                                    now + std::chrono::milliseconds(m_bounds.negotiationTimeoutMs))
            : nullptr;
    if (!pending) {
        connection->Discard();
        ++m_failedFinished;
        return;
    }
    m_pending.emplace_back(pending);
    pending->Start();
}

void ServerCore::CollectEnded() {
    size_t kept = 0;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        std::unique_ptr<PendingConnection>& pending = m_pending[i];
        switch (pending->status()) {
        case PendingConnection::Status::kRunning:
            if (kept != i) {
                m_pending[kept] = std::move(pending);
            }
            ++kept;
            continue;
        case PendingConnection::Status::kSucceeded:
            if (AcceptedConnection* connection =
                    pending->TakeConnection(m_bounds.requestTimeoutMs, m_bounds.sendTimeoutMs)) {
                m_finished.push_back(connection->HandOut());
            } else {
                ++m_failedFinished;
            }
            break;
        case PendingConnection::Status::kFailed:
            ++m_failedFinished;
            break;
        }
        pending.reset();
    }
    m_pending.resize(kept);
}

void ServerCore::DropAll() {
    int32_t savedError = platform::GetLastSocketError();
    m_poller.Clear();
    m_pending.clear();
    for (CTransportClient* connection : m_finished) {
        connection->Release();
    }
    m_finished.clear();
    m_failedFinished = 0;
    m_acceptPausedUntil = TimePoint();
    m_acceptFailedLast = false;
    m_ledger.Clear();
    platform::SetLastSocketError(savedError);
}

} // namespace tarvex::transport
