#include "SealnetTransportClient.h"

#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

#include "ConfigString.h"
#include "SealErrors.h"
#include "SealServerHandshake.h"
#include "SealnetModule.h"
#include "VelnetPluginString.h"
#include "platform/SocketErrorCodes.h"
#include "platform/SocketLayer.h"

namespace tarvex::sealnet {

using velnet::CVelnetPluginString;
using velnet::WriteText;

namespace {

// Counts the calling operation as a user of the connection while it runs.
class ConnectionUse {
public:
    explicit ConnectionUse(platform::UseGate& gate) : m_gate(gate), m_entered(gate.Enter()) {
        if (!m_entered) {
            platform::SetLastSocketError(platform::socket_error::kNotSocket);
        }
    }
    ~ConnectionUse() {
        if (m_entered) {
            (void)m_gate.Leave(); // nothing to release on leaving: Release frees the state
        }
    }
    ConnectionUse(const ConnectionUse&) = delete;
    ConnectionUse& operator=(const ConnectionUse&) = delete;
    explicit operator bool() const { return m_entered; }

private:
    platform::UseGate& m_gate;
    bool m_entered;
};

// Sends every byte or fails.
bool SendAll(platform::Socket& socket, const uint8_t* data, size_t size) {
    while (size > 0) {
        int32_t sent = socket.Send(data, static_cast<int32_t>(size));
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

} // namespace

CSealnetTransportClient* CSealnetTransportClient::New() {
    return new (std::nothrow) CSealnetTransportClient();
}

void CSealnetTransportClient::Release() {
    Close();
    delete this;
}

int32_t CSealnetTransportClient::GetError() {
    return platform::GetLastSocketError();
}

CPluginString* CSealnetTransportClient::GetErrorText(int32_t code) {
    return CVelnetPluginString::NewWithText(SealnetErrorText(code));
}

int32_t CSealnetTransportClient::Create() {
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
    m_connection.Stop();
    m_hasDeadline = false;
    m_gate.Open();
    return 1;
}

void CSealnetTransportClient::Close() {
    int32_t savedError = platform::GetLastSocketError();
    (void)m_gate.Shut(); // the record state stays until Release: nothing to free here
    if (m_socket.IsOpen()) {
        m_socket.Close(true); // wakes an Open, Receive, Send or WaitFor of another thread
    }
    if (m_ticket) {
        m_ticket->MarkClosed(); // counts no more against the server's caps
    }
    platform::SetLastSocketError(savedError);
}

int32_t CSealnetTransportClient::Open(const char* config) {
    if (!config || !*config) {
        return 0;
    }
    // The address as Velnet's strings give it; an option word behind ";" changes nothing, since
    // every connection is sealed.
    std::string host;
    uint16_t port = 0;
    if (!velnet::ParseClientAddress(config, host, port)) {
        return 0;
    }
    const SealnetModule& module = SealnetModule::Instance();
    if (!module.Key().present) {
        platform::SetLastSocketError(kSealNoKey);
        return 0;
    }
    platform::SocketAddress address;
    address.port = port;
    if (!platform::ResolveIPv4(host, address.ipv4)) {
        return 0;
    }
    const velnet::VelnetSettings& settings = module.Settings();
    velnet::TimePoint deadline = velnet::After(settings.clientOpenTimeoutMs);
    if (!m_socket.IsOpen() && !Create()) {
        return 0;
    }
    m_hasPeer = false;
    if (!m_socket.Connect(address, settings.clientOpenTimeoutMs)) {
        int32_t error = platform::GetLastSocketError();
        if (error == platform::socket_error::kTimedOut && m_socket.IsOpen()) {
            // The attempt may still be under way inside the socket: start over with a fresh one.
            Create();
        }
        platform::SetLastSocketError(error);
        return 0;
    }
    m_peer = address;
    m_hasPeer = true;
    if (settings.clientNoDelay) {
        m_socket.SetNoDelay(settings.clientNoDelay);
    }
    int32_t error = Handshake(deadline);
    if (error == 0) {
        return 1;
    }
    // Failed: drop the connection, keep a fresh socket, and say why.
    Close();
    Create();
    platform::SetLastSocketError(error);
    return 0;
}

int32_t CSealnetTransportClient::Handshake(velnet::TimePoint deadline) {
    const SealKey& key = SealnetModule::Instance().Key();
    SealHandshake handshake(SealHandshake::Role::kClient, key.bytes, key.id);
    handshake.Start();
    uint8_t buffer[protocol::kClientHelloSize];
    while (true) {
        if (handshake.OutputSize() > 0) {
            // Best effort for an alert: the connection ends either way.
            bool sent = SendAll(m_socket, handshake.Output(), handshake.OutputSize());
            if (!sent && handshake.status() == SealHandshake::Status::kRunning) {
                return platform::GetLastSocketError();
            }
            handshake.Consumed(handshake.OutputSize());
        }
        if (handshake.status() == SealHandshake::Status::kFailed) {
            return handshake.error();
        }
        if (handshake.status() == SealHandshake::Status::kDone) {
            break;
        }
        int32_t left = velnet::MillisecondsLeft(deadline);
        int32_t ready = left > 0 ? m_socket.WaitFor(platform::kSocketReadable, left) : 0;
        if (ready <= 0) {
            return ready == 0 ? platform::socket_error::kTimedOut : platform::GetLastSocketError();
        }
        // Only what the handshake still wants: the server sends nothing else before the request.
        size_t wanted = handshake.BytesWanted();
        int32_t received = m_socket.Receive(
            buffer, static_cast<int32_t>(wanted < sizeof buffer ? wanted : sizeof buffer));
        if (received < 0) {
            return platform::GetLastSocketError();
        }
        if (received == 0) {
            handshake.PeerClosed();
            continue;
        }
        handshake.Feed(buffer, static_cast<size_t>(received));
    }
    if (!m_connection.Start(handshake.SendKeys(), handshake.ReceiveKeys(), nullptr, 0)) {
        return kSealCryptoFailed;
    }
    m_hasDeadline = false;
    return 0;
}

bool CSealnetTransportClient::OnNegotiated(transport::ServerHandshake& handshake,
                                           const uint8_t* pending, size_t pendingSize,
                                           const transport::ConnectionDeadlines& deadlines) {
    const SealHandshake& sealed = static_cast<SealServerHandshake&>(handshake).Handshake();
    m_hasDeadline = true;
    m_receiveDeadline = deadlines.receiveDeadline;
    m_sendTimeoutMs = deadlines.sendTimeoutMs;
    return m_connection.Start(sealed.SendKeys(), sealed.ReceiveKeys(), pending, pendingSize);
}

int32_t CSealnetTransportClient::IsConnected() {
    if (m_connection.ReceiveReady()) {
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

int32_t CSealnetTransportClient::Receive(void* buffer, int32_t length) {
    ConnectionUse use(m_gate);
    if (!use) {
        return -1;
    }
    return m_connection.Receive(m_socket, buffer, length, m_hasDeadline, m_receiveDeadline);
}

int32_t CSealnetTransportClient::Send(const void* data, int32_t length) {
    ConnectionUse use(m_gate);
    if (!use) {
        return -1;
    }
    return m_connection.Send(m_socket, data, length, m_sendTimeoutMs);
}

int32_t CSealnetTransportClient::WaitFor(int32_t events, int32_t timeoutMs) {
    // What waits in the record buffer counts as readable: the socket may have nothing more.
    if ((events & platform::kSocketReadable) && m_connection.ReceiveReady()) {
        return platform::kSocketReadable;
    }
    return m_socket.WaitFor(events, timeoutMs);
}

int32_t CSealnetTransportClient::GetRemoteAddress(CPluginString* out) {
    platform::SocketAddress address;
    if (!m_socket.RemoteAddress(address)) {
        return -1;
    }
    return WriteText(out, platform::FormatSocketAddress(address).c_str()) ? 0 : -1;
}

int32_t CSealnetTransportClient::GetLocalAddress(CPluginString* out) {
    platform::SocketAddress address;
    if (!m_socket.LocalAddress(address)) {
        return -1;
    }
    return WriteText(out, platform::FormatSocketAddress(address).c_str()) ? 0 : -1;
}

int32_t CSealnetTransportClient::GetPeerAddress(CPluginString* out) {
    if (!m_hasPeer) {
        return -1;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (m_peer.ipv4 >> 24) & 0xFF,
                  (m_peer.ipv4 >> 16) & 0xFF, (m_peer.ipv4 >> 8) & 0xFF, m_peer.ipv4 & 0xFF);
    return WriteText(out, text) ? 0 : -1;
}

int32_t CSealnetTransportClient::GetInfo(CPluginString* out) {
    CVelnetPluginString* local = CVelnetPluginString::New();
    CVelnetPluginString* remote = CVelnetPluginString::New();
    int32_t result = 0;
    if (local && remote && GetLocalAddress(local) == 0 && GetRemoteAddress(remote) == 0) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Info on CSealnetTransportClient object 0x%08" PRIXPTR
                      ":\nsocket: 0x%08" PRIX64 "\nlocal address: %s\nremote address: %s\n"
                      "secure: %s",
                      reinterpret_cast<uintptr_t>(this), m_socket.DisplayId(), local->GetText(),
                      remote->GetText(),
                      m_connection.IsStarted() ? "yes, ecdhe-p256 aes-256-gcm" : "no");
        result = WriteText(out, text) ? 1 : 0;
    }
    if (local) {
        local->Release();
    }
    if (remote) {
        remote->Release();
    }
    return result;
}

} // namespace tarvex::sealnet
