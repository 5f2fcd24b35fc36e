#include "VelnetTransportServer.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "ConfigString.h"
#include "ErrorTexts.h"
#include "VelnetModule.h"
#include "VelnetPluginString.h"
#include "VelnetTransportClient.h"
#include "platform/DescriptorLimit.h"
#include "platform/ProfileFile.h"
#include "platform/SocketErrorCodes.h"
#include "platform/SocketLayer.h"
#include "platform/SystemLog.h"

namespace tarvex::velnet {

namespace se = platform::socket_error;

CVelnetTransportServer* CVelnetTransportServer::New() {
    return new (std::nothrow) CVelnetTransportServer();
}

CVelnetTransportServer::~CVelnetTransportServer() {
    DropAll();
}

void CVelnetTransportServer::Release() {
    int32_t savedError = platform::GetLastSocketError();
    if (m_socket.IsOpen() || !m_gate.IsShut()) {
        Close();
    }
    platform::SetLastSocketError(savedError);
    delete this;
}

int32_t CVelnetTransportServer::GetError() {
    return platform::GetLastSocketError();
}

CPluginString* CVelnetTransportServer::GetErrorText(int32_t code) {
    return CVelnetPluginString::NewWithText(SocketErrorText(code));
}

int32_t CVelnetTransportServer::Create() {
    m_mode = kModePlain;
    if (m_socket.IsOpen() || !m_gate.IsShut()) {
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

int32_t CVelnetTransportServer::Close() {
    bool inside = m_gate.Enter();
    bool releaseNow = m_gate.Shut();
    // Not shut down first; a Wait of another thread still holding the socket keeps it until it
    // leaves, and the wake signal tells it to.
    int32_t result = m_socket.Close(false);
    int32_t error = platform::GetLastSocketError();
    m_mode = kModePlain;
    m_wake.Signal();
    if (inside ? m_gate.Leave() : releaseNow) {
        DropAll();
    }
    platform::SetLastSocketError(error);
    return result;
}

int32_t CVelnetTransportServer::Open(const char* config, int32_t backlog) {
    if (!config || !*config) {
        return 0;
    }
    const VelnetModule& module = VelnetModule::Instance();
    int32_t mode = ParseSecurityMode(config);
    if ((mode & kModeSecureOnly) && !module.Cipher().IsAvailable()) {
        if (mode == kModeSecureOnly) {
            platform::SetLastSocketError(se::kAccessDenied);
            return 0;
        }
        mode = kModePlain;
    }
    m_mode = mode;
    uint16_t port = ParseServerPort(config);
    if (module.Settings().serverNoDelay) {
        m_socket.SetNoDelay(module.Settings().serverNoDelay);
    }
    // No other program may bind over our port (Windows would let it without this).
    m_socket.SetExclusiveAddressUse();
    if (!m_socket.Bind(port) || !m_socket.Listen(backlog)) {
        return 0;
    }
    // Room for every connection the caps let in, each with what its session opens beside it
    // (process files, a process handle to terminate), and the server's own few.
    platform::RaiseDescriptorLimit(
        2 * static_cast<uint64_t>(module.Settings().serverMaxConnections) + 64);
    // Taking a connection must never block: one that vanished after Wait saw it is simply gone.
    if (!m_socket.SetNonBlocking(true)) {
        return 0;
    }
    // A cut allow-list serves closed; the administrator learns why some peers are turned away.
    const std::string& cutEntry = module.Settings().serverAllowedHosts.CutEntry();
    if (!cutEntry.empty()) {
        std::string text = "Velnet: the [Server] AllowedHosts list fills the " +
                           std::to_string(platform::kProfileValueBufferSize - 1) +
                           " characters that are read and may have been cut: its last entry \"" +
                           cutEntry +
                           "\" matches nothing. Shorten the list (ranges such as "
                           "10.0.0.0/8 cover many addresses).";
        platform::WriteSystemLogEvent("Velnet", platform::kSystemLogWarning, 0x80000001u, nullptr,
                                      0, text.c_str());
    }
    return 1;
}

int32_t CVelnetTransportServer::Wait(int32_t timeoutMs) {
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

CTransportClient* CVelnetTransportServer::Accept() {
    if (!m_gate.Enter()) {
        platform::SetLastSocketError(se::kNotSocket);
        return nullptr;
    }
    CVelnetTransportClient* result = nullptr;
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

int32_t CVelnetTransportServer::Drive(int32_t timeoutMs) {
    const TimePoint end = timeoutMs >= 0 ? After(timeoutMs) : TimePoint::max();
    for (;;) {
        if (m_gate.IsShut()) {
            platform::SetLastSocketError(se::kNotSocket);
            return -1;
        }
        TimePoint now = Clock::now();
        for (auto& negotiation : m_pending) {
            if (now >= negotiation->deadline()) {
                negotiation->Fail();
            }
        }
        CollectEnded();
        if (FinishedCount() > 0) {
            return FinishedCount() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(FinishedCount());
        }

        // One wait for the listening socket, every pending negotiation and the wake signal.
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
            ServerNegotiation& negotiation = *m_pending[i];
            if (!m_poller.Add(negotiation.connection()->SocketForAccept(),
                              negotiation.WantedEvents())) {
                negotiation.Fail();
                polled = i; // keep poller entries and table positions in step
                break;
            }
            if (negotiation.deadline() < wakeAt) {
                wakeAt = negotiation.deadline();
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
            return FinishedCount() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(FinishedCount());
        }
        if (acceptError != 0) {
            // Not a listening socket, or one in error: Wait fails with the socket layer's error.
            platform::SetLastSocketError(acceptError);
            return -1;
        }
        if (timeoutMs >= 0 && Clock::now() >= end) {
            return 0;
        }
    }
}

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

int32_t CVelnetTransportServer::AcceptWaiting(TimePoint now) {
    for (int i = 0; i < kAcceptBatch; ++i) {
        CVelnetTransportClient* connection = CVelnetTransportClient::New();
        if (!connection) {
            m_acceptPausedUntil = now + std::chrono::milliseconds(kOutOfHandlesPauseMs);
            return 0;
        }
        platform::SocketAddress peer;
        platform::Socket::AcceptResult result =
            m_socket.Accept(connection->SocketForAccept(), &peer);
        if (result != platform::Socket::AcceptResult::kAccepted) {
            int32_t error = platform::GetLastSocketError();
            connection->Release();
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
                m_acceptPausedUntil = now + std::chrono::milliseconds(kOutOfHandlesPauseMs);
                return 0;
            case AcceptFailure::kThisConnection:
                // Accept hands out a null for it. A failure that repeats at once (a refusal
                // that leaves the connection queued) rests the listening socket like a lack of
                // descriptors, so that the loop never spins on it.
                ++m_failedFinished;
                if (m_acceptFailedLast) {
                    m_acceptPausedUntil = now + std::chrono::milliseconds(kOutOfHandlesPauseMs);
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

void CVelnetTransportServer::Admit(CVelnetTransportClient* connection,
                                   const platform::SocketAddress& peer, TimePoint now) {
    const VelnetModule& module = VelnetModule::Instance();
    const VelnetSettings& settings = module.Settings();
    if (!settings.serverAllowedHosts.Allows(peer.ipv4)) {
        // A stranger: closed before the first byte; Accept hands out a null for it.
        connection->Release();
        ++m_failedFinished;
        return;
    }
    // The caps on connections still open (in negotiation or handed out), overall and per peer
    // address: a newcomer beyond either is closed before its offer.
    ConnectionLedger::Counts open = m_ledger.CountOpen(peer.ipv4);
    bool overall = open.total >= static_cast<size_t>(settings.serverMaxConnections);
    if (overall || open.forPeer >= static_cast<size_t>(settings.serverMaxConnectionsPerHost)) {
        m_refusals.Note(
            peer.ipv4, overall,
            overall ? settings.serverMaxConnections : settings.serverMaxConnectionsPerHost, now);
        connection->Release();
        ++m_failedFinished;
        return;
    }
    std::shared_ptr<ConnectionTicket> ticket = m_ledger.Issue(peer.ipv4);
    if (!ticket) {
        connection->Release();
        ++m_failedFinished;
        return;
    }
    connection->SetTicket(std::move(ticket));

    // One peer address holds at most its quota of the table: its oldest negotiation (the one
    // most likely stuck; a real client answers within a round trip) makes room for the newcomer.
    int32_t running = 0;
    ServerNegotiation* oldest = nullptr;
    for (auto& negotiation : m_pending) {
        if (negotiation->status() == ServerNegotiation::Status::kRunning &&
            negotiation->peerAddress() == peer.ipv4) {
            if (!oldest) {
                oldest = negotiation.get();
            }
            ++running;
        }
    }
    if (oldest && running >= settings.serverMaxPendingPerHost) {
        oldest->Fail();
    }

    platform::Socket& socket = connection->SocketForAccept();
    if (settings.serverNoDelay) {
        socket.SetNoDelay(settings.serverNoDelay);
    }
    socket.SetNonBlocking(true);
    auto* negotiation = new (std::nothrow)
        ServerNegotiation(connection, peer, now,
                          now + std::chrono::milliseconds(settings.serverNegotiationTimeoutMs));
    if (!negotiation) {
        connection->Release();
        ++m_failedFinished;
        return;
    }
    m_pending.emplace_back(negotiation);
    negotiation->Start(m_mode.load(),
                       module.Cipher().IsAvailable() ? &module.Cipher().Functions() : nullptr);
}

void CVelnetTransportServer::CollectEnded() {
    const VelnetSettings& settings = VelnetModule::Instance().Settings();
    int32_t requestTimeoutMs = settings.serverRequestTimeoutMs;
    int32_t sendTimeoutMs = settings.serverSendTimeoutMs;
    size_t kept = 0;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        std::unique_ptr<ServerNegotiation>& negotiation = m_pending[i];
        switch (negotiation->status()) {
        case ServerNegotiation::Status::kRunning:
            if (kept != i) {
                m_pending[kept] = std::move(negotiation);
            }
            ++kept;
            continue;
        case ServerNegotiation::Status::kSucceeded:
            m_finished.push_back(negotiation->TakeConnection(requestTimeoutMs, sendTimeoutMs));
            break;
        case ServerNegotiation::Status::kFailed:
            ++m_failedFinished;
            break;
        }
        negotiation.reset();
    }
    m_pending.resize(kept);
}

void CVelnetTransportServer::DropAll() {
    int32_t savedError = platform::GetLastSocketError();
    m_poller.Clear();
    m_pending.clear();
    for (CVelnetTransportClient* connection : m_finished) {
        connection->Release();
    }
    m_finished.clear();
    m_failedFinished = 0;
    m_acceptPausedUntil = TimePoint();
    m_acceptFailedLast = false;
    m_ledger.Clear();
    platform::SetLastSocketError(savedError);
}

int32_t CVelnetTransportServer::GetInfo(CPluginString* out) {
    platform::SocketAddress address;
    if (!m_socket.LocalAddress(address)) {
        return 0;
    }
    char text[256];
    std::snprintf(text, sizeof text,
                  "Info on CVelnetTransportServer object 0x%08" PRIXPTR ":\nsocket: 0x%08" PRIX64
                  "\nport: %d\nsecure: %s",
                  reinterpret_cast<uintptr_t>(this), m_socket.DisplayId(),
                  static_cast<int>(address.port),
                  (m_mode.load() & kModeSecureOnly) ? "yes, rc4" : "no");
    return WriteText(out, text) ? 1 : 0;
}

} // namespace tarvex::velnet
