/*
 * Carries one TCP connection through its life: Create makes the socket and opens the use gate,
 * Open connects and negotiates, Send and Receive pass data through the cipher states if there are
 * any, and Close ends it. Accepted connections skip Open and get their peer, ciphers and deadlines
 * through OnAccepted and OnNegotiated. Send and Receive enter the gate first and leave it last, so
 * a Close from another thread can wake them while the cipher states live on until the last user is
 * out. Socket failures are reported through the platform's last socket error, so some paths save
 * or set it again.
 */
#include "VelnetTransportClient.h"

#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

#include "ClientNegotiation.h"
#include "ConfigString.h"
#include "ServerNegotiation.h"
#include "ErrorTexts.h"
#include "VelnetModule.h"
#include "VelnetPluginString.h"
#include "platform/SocketErrorCodes.h"
#include "platform/SocketLayer.h"

namespace tarvex::velnet {

namespace {

// Counts the calling operation as a user of the connection while it runs.
class ConnectionUse {
public:
    // A refused entry sets the error here, so callers only have to return -1. No destructor leaves
    // the gate: once entered, the caller must reach Leave on every path, which is why Receive and
    // Send collect a result instead of returning early.
    explicit ConnectionUse(platform::UseGate& gate) : m_gate(gate), m_entered(gate.Enter()) {
        if (!m_entered) {
            platform::SetLastSocketError(platform::socket_error::kNotSocket);
        }
    }
    ConnectionUse(const ConnectionUse&) = delete;
    ConnectionUse& operator=(const ConnectionUse&) = delete;
    explicit operator bool() const { return m_entered; }
    // True when the caller left last after a Close and must release the cipher states.
    bool Leave() { return m_entered && m_gate.Leave(); }

private:
    platform::UseGate& m_gate;
    bool m_entered;
};

} // namespace

CVelnetTransportClient* CVelnetTransportClient::New() {
    return new (std::nothrow) CVelnetTransportClient();
}

CVelnetTransportClient::~CVelnetTransportClient() {
    ReleaseCiphers();
}

// Close wakes a blocked call but the object is deleted right after, so no other thread may still
// be inside when this is called.
void CVelnetTransportClient::Release() {
    Close();
    delete this;
}

// Clearing both pointers makes a second call harmless, as when the destructor runs after Close,
// and makes IsSecure false. Without the library there is no close function to call, so the
// pointers are just dropped.
void CVelnetTransportClient::ReleaseCiphers() {
    const VelnetModule& module = VelnetModule::Instance();
    if (m_receiveCipher && module.Cipher().IsAvailable()) {
        module.Cipher().Functions().close(m_receiveCipher);
    }
    if (m_sendCipher && module.Cipher().IsAvailable()) {
        module.Cipher().Functions().close(m_sendCipher);
    }
    m_receiveCipher = nullptr;
    m_sendCipher = nullptr;
}

bool CVelnetTransportClient::OnNegotiated(transport::ServerHandshake& handshake,
                                          const uint8_t* /*pending*/, size_t pendingSize,
                                          const transport::ConnectionDeadlines& deadlines) {
    if (pendingSize != 0) {
        return false; // the negotiation reads its one answer byte and never more
    }
    // From here this object owns both states and ReleaseCiphers closes them; the early return
    // above leaves them with the handshake. The cast requires that the handshake is a
    // ServerNegotiation.
    static_cast<ServerNegotiation&>(handshake).TakeCiphers(m_sendCipher, m_receiveCipher);
    m_hasDeadline = true;
    m_receiveDeadline = deadlines.receiveDeadline;
    m_sendTimeoutMs = deadlines.sendTimeoutMs;
    return true;
}

int32_t CVelnetTransportClient::GetError() {
    // The error is not stored in the object, so it has to be read before another socket call
    // replaces it.
    return platform::GetLastSocketError();
}

CPluginString* CVelnetTransportClient::GetErrorText(int32_t code) {
    return CVelnetPluginString::NewWithText(SocketErrorText(code));
}

int32_t CVelnetTransportClient::Create() {
    if (m_socket.IsOpen() || !m_gate.IsIdle()) {
        Close();
    }
    // Still busy after Close means that another thread has not left its call yet. A new socket and
    // an open gate now would let that call run on into the new connection.
    if (!m_gate.IsIdle()) {
        platform::SetLastSocketError(platform::socket_error::kInProgress);
        return 0;
    }
    if (!m_socket.Create()) {
        return 0;
    }
    // Only accepted connections have deadlines. The flag is cleared here, once the gate is idle,
    // so that no running Receive sees it change.
    m_hasDeadline = false;
    m_gate.Open();
    return 1;
}

void CVelnetTransportClient::Close() {
    int32_t savedError = platform::GetLastSocketError();
    // Close counts itself as a user before it shuts the gate, so the last user cannot be gone
    // until Close is done with the socket and the ticket. If it could not enter, the result of
    // Shut decides whether the ciphers are released here.
    bool inside = m_gate.Enter();
    bool releaseNow = m_gate.Shut();
    if (m_socket.IsOpen()) {
        m_socket.Close(true); // wakes a Receive, Send or WaitFor of another thread
    }
    if (m_ticket) {
        m_ticket->MarkClosed(); // counts no more against the server's caps
    }
    if (inside ? m_gate.Leave() : releaseNow) {
        ReleaseCiphers();
    }
    // The deadline is left alone: a Receive of another thread may still be reading it.
    platform::SetLastSocketError(savedError);
}

int32_t CVelnetTransportClient::Open(const char* config) {
    if (!config || !*config) {
        return 0;
    }
    const VelnetModule& module = VelnetModule::Instance();
    const CipherLibrary& cipher = module.Cipher();
    int32_t mode = ParseSecurityMode(config);
    // Without a cipher library, a mode equal to kModeSecureOnly fails, while one that merely
    // shares a bit with it goes on as plain.
    if ((mode & kModeSecureOnly) && !cipher.IsAvailable()) {
        if (mode == kModeSecureOnly) {
            platform::SetLastSocketError(platform::socket_error::kAccessDenied);
            return 0;
        }
        mode = kModePlain;
    }
    std::string host;
    uint16_t port = 0;
    if (!ParseClientAddress(config, host, port)) {
        return 0;
    }
    platform::SocketAddress address;
    address.port = port;
    if (!platform::ResolveIPv4(host, address.ipv4)) {
        return 0;
    }

    const VelnetSettings& settings = module.Settings();
    // Connecting and negotiating share this deadline: with 10000 ms, a connect that takes 4000
    // leaves 6000 for the negotiation. The host lookup above is not counted.
    TimePoint deadline = After(settings.clientOpenTimeoutMs);
    // From here a failed attempt must not leave the previous peer for GetPeerAddress to report.
    m_hasPeer = false;
    if (!m_socket.Connect(address, settings.clientOpenTimeoutMs)) {
        if (platform::GetLastSocketError() == platform::socket_error::kTimedOut &&
            m_socket.IsOpen()) {
            // The attempt may still be under way inside the socket: start over with a fresh one.
            Create();
            // Create can change the last error, so the timeout is set again for the caller.
            platform::SetLastSocketError(platform::socket_error::kTimedOut);
        }
        return 0;
    }
    m_peer = address;
    m_hasPeer = true;
    if (settings.clientNoDelay) {
        m_socket.SetNoDelay(settings.clientNoDelay);
    }

    ClientNegotiationResult result = NegotiateAsClient(
        m_socket, mode, cipher.IsAvailable() ? &cipher.Functions() : nullptr, deadline);
    switch (result.kind) {
    case ClientNegotiationResult::Kind::kPlain:
        return 1;
    case ClientNegotiationResult::Kind::kEncrypted:
        // Ownership of both states passes to this object; Close or the last user releases them.
        m_sendCipher = result.sendCipher;
        m_receiveCipher = result.receiveCipher;
        return 1;
    case ClientNegotiationResult::Kind::kRefused:
    case ClientNegotiationResult::Kind::kTimedOut:
        break;
    }
    // Refused (or the server did not finish in time): drop the connection, keep a fresh socket.
    Close();
    Create();
    // Set last, because Create may have changed the error.
    platform::SetLastSocketError(result.kind == ClientNegotiationResult::Kind::kTimedOut
                                     ? platform::socket_error::kTimedOut
                                     : platform::socket_error::kAccessDenied);
    return 0;
}

int32_t CVelnetTransportClient::IsConnected() {
    // A zero timeout only polls. Nothing to read means that the connection is idle but up;
    // readable with bytes waiting means data; readable with 0 bytes is how TCP shows that the peer
    // has closed. Nothing is consumed.
    int32_t ready = m_socket.WaitFor(platform::kSocketReadable, 0);
    if (ready < 0) {
        return 0;
    }
    if (!(ready & platform::kSocketReadable)) {
        return 1;
    }
    return m_socket.BytesAvailable() > 0 ? 1 : 0;
}

int32_t CVelnetTransportClient::Receive(void* buffer, int32_t length) {
    ConnectionUse use(m_gate);
    if (!use) {
        return -1;
    }
    int32_t result;
    if (m_hasDeadline) {
        // An accepted connection has a deadline from accept: an idle or trickling peer cannot
        // hold the server's worker beyond it, nor can one that sends urgent data.
        int32_t left = MillisecondsLeft(m_receiveDeadline);
        if (left > 0) {
            result = m_socket.ReceiveWithin(buffer, length, left);
        } else {
            platform::SetLastSocketError(platform::socket_error::kTimedOut);
            result = -1;
        }
    } else {
        result = m_socket.Receive(buffer, length);
    }
    // RC4 is a stream, so it must advance by exactly the bytes received, however the peer's sends
    // were split. A result of 0 or -1 leaves it where it is.
    if (result > 0 && m_receiveCipher) {
        VelnetModule::Instance().Cipher().Functions().performInplace(
            m_receiveCipher, static_cast<uint8_t*>(buffer), static_cast<uint32_t>(result));
    }
    // Leaving comes after the decryption, since from then on the cipher states may be released.
    if (use.Leave()) {
        ReleaseCiphers();
    }
    return result;
}

int32_t CVelnetTransportClient::Send(const void* data, int32_t length) {
    ConnectionUse use(m_gate);
    if (!use) {
        return -1;
    }
    int32_t result;
    if (length < 0) {
        platform::SetLastSocketError(platform::socket_error::kInvalidArgument);
        result = -1;
    } else if (!m_sendCipher) {
        result = m_hasDeadline ? m_socket.SendWithin(data, length, m_sendTimeoutMs, false)
                               : m_socket.Send(data, length);
    } else {
        // Encrypted into a fixed work buffer, piece by piece: sending never allocates, and the
        // caller's data is never changed.
        const CipherFunctions& cipher = VelnetModule::Instance().Cipher().Functions();
        const uint8_t* source = static_cast<const uint8_t*>(data);
        // With length 10000 the pieces are 4096, 4096 and 1808, and the last argument of the send,
        // left > piece, is true, true and false. A length of 0 skips the loop and returns 0.
        int32_t left = length;
        result = length;
        // An accepted connection's whole Send has one deadline: a peer that reads nothing frees
        // the server's worker then.
        TimePoint deadline = m_hasDeadline ? After(m_sendTimeoutMs) : TimePoint::max();
        while (left > 0) {
            // Checked before encrypting, so that the cipher does not advance for a piece that is
            // out of time.
            if (m_hasDeadline && Clock::now() >= deadline) {
                platform::SetLastSocketError(platform::socket_error::kTimedOut);
                result = -1;
                break;
            }
            int32_t piece = left > kSendPieceSize ? kSendPieceSize : left;
            cipher.perform(m_sendCipher, m_work, source, static_cast<uint32_t>(piece));
            int32_t sent =
                m_hasDeadline
                    ? m_socket.SendWithin(m_work, piece, MillisecondsLeft(deadline), left > piece)
                    : m_socket.SendPiece(m_work, piece, left > piece);
            // The cipher has already moved past the whole piece, so encrypting it again would put
            // the stream out of step with the peer. The loop stops instead.
            if (sent != piece) {
                result = sent;
                break;
            }
            source += piece;
            left -= piece;
        }
    }
    if (use.Leave()) {
        ReleaseCiphers();
    }
    return result;
}

int32_t CVelnetTransportClient::WaitFor(int32_t events, int32_t timeoutMs) {
    // The gate is not entered, as waiting touches the socket but no cipher state.
    return m_socket.WaitFor(events, timeoutMs);
}

int32_t CVelnetTransportClient::GetRemoteAddress(CPluginString* out) {
    platform::SocketAddress address;
    // Asks the socket itself, so this needs a live connection, unlike GetPeerAddress, which uses
    // the stored peer.
    if (!m_socket.RemoteAddress(address)) {
        return -1;
    }
    return WriteText(out, platform::FormatSocketAddress(address).c_str()) ? 0 : -1;
}

int32_t CVelnetTransportClient::GetLocalAddress(CPluginString* out) {
    platform::SocketAddress address;
    if (!m_socket.LocalAddress(address)) {
        return -1;
    }
    return WriteText(out, platform::FormatSocketAddress(address).c_str()) ? 0 : -1;
}

int32_t CVelnetTransportClient::GetPeerAddress(CPluginString* out) {
    if (!m_hasPeer) {
        return -1;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (m_peer.ipv4 >> 24) & 0xFF,
                  (m_peer.ipv4 >> 16) & 0xFF, (m_peer.ipv4 >> 8) & 0xFF, m_peer.ipv4 & 0xFF);
    return WriteText(out, text) ? 0 : -1;
}

int32_t CVelnetTransportClient::GetInfo(CPluginString* out) {
    CVelnetPluginString* local = CVelnetPluginString::New();
    CVelnetPluginString* remote = CVelnetPluginString::New();
    int32_t result = 0;
    // Both addresses must be available, so an unconnected object gives 0 and leaves out untouched.
    // Success is 1 here, but 0 in the address methods.
    if (local && remote && GetLocalAddress(local) == 0 && GetRemoteAddress(remote) == 0) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Info on CVelnetTransportClient object 0x%08" PRIXPTR
                      ":\nsocket: 0x%08" PRIX64 "\nlocal address: %s\nremote address: %s\n"
                      "secure: %s",
                      reinterpret_cast<uintptr_t>(this), m_socket.DisplayId(), local->GetText(),
                      remote->GetText(), IsSecure() ? "yes, rc4" : "no");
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

} // namespace tarvex::velnet
