#include "ClientTransport.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "PluginText.h"
#include "platform/SocketErrorCodes.h"
#include "platform/SocketLayer.h"

namespace tarvex::transport {

void ClientTransport::OnAccepted(const platform::SocketAddress& peer) {
    m_peer = peer;
    m_hasPeer = true;
    m_gate.Open();
}

void ClientTransport::SetTicket(std::shared_ptr<ConnectionTicket> ticket) {
    m_ticket = std::move(ticket);
}

void ClientTransport::KeepDeadlines(const ConnectionDeadlines& deadlines) {
    m_hasDeadline = true;
    m_receiveDeadline = deadlines.receiveDeadline;
    m_sendTimeoutMs = deadlines.sendTimeoutMs;
}

int32_t ClientTransport::GetError() {
    return platform::GetLastSocketError();
}

int32_t ClientTransport::Create() {
    if (m_socket.IsOpen() || !m_gate.IsIdle()) {
        Close();
    }
    if (!m_gate.IsIdle()) {
        platform::SetLastSocketError(platform::socket_error::kInProgress);
        return 0;
    }
    if (!m_socket.Create()) {
        return 0;
    }
    ResetConnection();
    m_hasDeadline = false;
    m_gate.Open();
    return 1;
}

void ClientTransport::Close() {
    int32_t savedError = platform::GetLastSocketError();
    // Close is a user itself while it closes, so that a Create cannot reopen the socket under it.
    bool inside = m_gate.Enter();
    bool releaseNow = m_gate.Shut();
    if (m_socket.IsOpen()) {
        m_socket.Close(true); // wakes an Open, Receive, Send or WaitFor of another thread
    }
    if (m_ticket) {
        m_ticket->MarkClosed(); // counts no more against the server's caps
    }
    if (inside ? m_gate.Leave() : releaseNow) {
        ReleaseAfterClose();
    }
    // The deadline is left alone: a Receive of another thread may still be reading it.
    platform::SetLastSocketError(savedError);
}

bool ClientTransport::ConnectTo(const platform::SocketAddress& address, int32_t timeoutMs,
                                bool noDelay) {
    m_hasPeer = false;
    if (!m_socket.Connect(address, timeoutMs)) {
        int32_t error = platform::GetLastSocketError();
        if (error == platform::socket_error::kTimedOut && m_socket.IsOpen()) {
            Create();
        }
        platform::SetLastSocketError(error);
        return false;
    }
    m_peer = address;
    m_hasPeer = true;
    if (noDelay) {
        m_socket.SetNoDelay(noDelay);
    }
    return true;
}

int32_t ClientTransport::FailOpen(int32_t error) {
    Close();
    Create();
    platform::SetLastSocketError(error);
    return 0;
}

int32_t ClientTransport::IsConnected() {
    // Held bytes count only while the connection is open: after Close no Receive can have them.
    if (m_socket.IsOpen() && HoldsReceivedData()) {
        return 1;
    }
    int32_t ready = m_socket.WaitFor(platform::kSocketReadable, 0);
    if (ready < 0) {
        return 0;
    }
    if (!(ready & platform::kSocketReadable)) {
        return 1;
    }
    return m_socket.BytesAvailable() > 0 ? 1 : 0;
}

bool ClientTransport::EnterUse() {
    if (m_gate.Enter()) {
        return true;
    }
    platform::SetLastSocketError(platform::socket_error::kNotSocket);
    return false;
}

void ClientTransport::LeaveUse() {
    if (m_gate.Leave()) {
        ReleaseAfterClose(); // a Close came while this call was inside: the last one out frees
    }
}

int32_t ClientTransport::Receive(void* buffer, int32_t length) {
    if (!EnterUse()) {
        return -1;
    }
    int32_t result = ReceiveOnConnection(buffer, length);
    LeaveUse();
    return result;
}

int32_t ClientTransport::Send(const void* data, int32_t length) {
    if (!EnterUse()) {
        return -1;
    }
    int32_t result = SendOnConnection(data, length);
    LeaveUse();
    return result;
}

int32_t ClientTransport::WaitFor(int32_t events, int32_t timeoutMs) {
    // What the plug-in already holds counts as readable: the socket may have nothing more.
    if ((events & platform::kSocketReadable) && m_socket.IsOpen() && HoldsReceivedData()) {
        return platform::kSocketReadable;
    }
    return m_socket.WaitFor(events, timeoutMs);
}

int32_t ClientTransport::GetRemoteAddress(CPluginString* out) {
    platform::SocketAddress address;
    if (!m_socket.RemoteAddress(address)) {
        return -1;
    }
    return WriteText(out, platform::FormatSocketAddress(address).c_str()) ? 0 : -1;
}

int32_t ClientTransport::GetLocalAddress(CPluginString* out) {
    platform::SocketAddress address;
    if (!m_socket.LocalAddress(address)) {
        return -1;
    }
    return WriteText(out, platform::FormatSocketAddress(address).c_str()) ? 0 : -1;
}

int32_t ClientTransport::GetPeerAddress(CPluginString* out) {
    if (!m_hasPeer) {
        return -1;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (m_peer.ipv4 >> 24) & 0xFF,
                  (m_peer.ipv4 >> 16) & 0xFF, (m_peer.ipv4 >> 8) & 0xFF, m_peer.ipv4 & 0xFF);
    return WriteText(out, text) ? 0 : -1;
}

int32_t ClientTransport::GetInfo(CPluginString* out) {
    platform::SocketAddress local;
    platform::SocketAddress remote;
    if (!m_socket.LocalAddress(local) || !m_socket.RemoteAddress(remote)) {
        return 0;
    }
    std::string localText = platform::FormatSocketAddress(local);
    std::string remoteText = platform::FormatSocketAddress(remote);
    char text[512];
    std::snprintf(text, sizeof text,
                  "Info on %s object 0x%08" PRIXPTR ":\nsocket: 0x%08" PRIX64
                  "\nlocal address: %s\nremote address: %s\nsecure: %s",
                  InfoName(), reinterpret_cast<uintptr_t>(this), m_socket.DisplayId(),
                  localText.c_str(), remoteText.c_str(), SecurityText());
    return WriteText(out, text) ? 1 : 0;
}

} // namespace tarvex::transport
