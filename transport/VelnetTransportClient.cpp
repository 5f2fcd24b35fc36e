#include "VelnetTransportClient.h"

#include <new>
#include <string>

#include "ClientNegotiation.h"
#include "ConfigString.h"
#include "Deadline.h"
#include "ErrorTexts.h"
#include "ServerNegotiation.h"
#include "VelnetModule.h"
#include "VelnetPluginString.h"
#include "platform/SocketErrorCodes.h"
#include "platform/SocketLayer.h"

namespace tarvex::velnet {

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
    static_cast<ServerNegotiation&>(handshake).TakeCiphers(m_sendCipher, m_receiveCipher);
    KeepDeadlines(deadlines);
    return true;
}

CPluginString* CVelnetTransportClient::GetErrorText(int32_t code) {
    return CVelnetPluginString::NewWithText(SocketErrorText(code));
}

int32_t CVelnetTransportClient::Open(const char* config) {
    if (!config || !*config) {
        return 0;
    }
    const VelnetModule& module = VelnetModule::Instance();
    const CipherLibrary& cipher = module.Cipher();
    int32_t mode = ParseSecurityMode(config);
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
    TimePoint deadline = After(settings.clientOpenTimeoutMs);
    if (!ConnectTo(address, settings.clientOpenTimeoutMs, settings.clientNoDelay)) {
        return 0;
    }

    ClientNegotiationResult result = NegotiateAsClient(
        ConnectionSocket(), mode, cipher.IsAvailable() ? &cipher.Functions() : nullptr, deadline);
    switch (result.kind) {
    case ClientNegotiationResult::Kind::kPlain:
        return 1;
    case ClientNegotiationResult::Kind::kEncrypted:
        m_sendCipher = result.sendCipher;
        m_receiveCipher = result.receiveCipher;
        return 1;
    case ClientNegotiationResult::Kind::kRefused:
    case ClientNegotiationResult::Kind::kTimedOut:
        break;
    }
    // Refused (or the server did not finish in time).
    return FailOpen(result.kind == ClientNegotiationResult::Kind::kTimedOut
                        ? platform::socket_error::kTimedOut
                        : platform::socket_error::kAccessDenied);
}

int32_t CVelnetTransportClient::ReceiveOnConnection(void* buffer, int32_t length) {
    platform::Socket& socket = ConnectionSocket();
    int32_t result;
    if (HasDeadline()) {
        // An accepted connection has a deadline from accept: an idle or trickling peer cannot
        // hold the server's worker beyond it, nor can one that sends urgent data.
        int32_t left = MillisecondsLeft(ReceiveDeadline());
        if (left > 0) {
            result = socket.ReceiveWithin(buffer, length, left);
        } else {
            platform::SetLastSocketError(platform::socket_error::kTimedOut);
            result = -1;
        }
    } else {
        result = socket.Receive(buffer, length);
    }
    if (result > 0 && m_receiveCipher) {
        VelnetModule::Instance().Cipher().Functions().performInplace(
            m_receiveCipher, static_cast<uint8_t*>(buffer), static_cast<uint32_t>(result));
    }
    return result;
}

int32_t CVelnetTransportClient::SendOnConnection(const void* data, int32_t length) {
    platform::Socket& socket = ConnectionSocket();
    bool hasDeadline = HasDeadline();
    int32_t result;
    if (length < 0) {
        platform::SetLastSocketError(platform::socket_error::kInvalidArgument);
        result = -1;
    } else if (!m_sendCipher) {
        result = hasDeadline ? socket.SendWithin(data, length, SendTimeoutMs(), false)
                             : socket.Send(data, length);
    } else {
        // Encrypted into a fixed work buffer, piece by piece: sending never allocates, and the
        // caller's data is never changed.
        const CipherFunctions& cipher = VelnetModule::Instance().Cipher().Functions();
        const uint8_t* source = static_cast<const uint8_t*>(data);
        int32_t left = length;
        result = length;
        // An accepted connection's whole Send has one deadline: a peer that reads nothing frees
        // the server's worker then.
        TimePoint deadline = hasDeadline ? After(SendTimeoutMs()) : TimePoint::max();
        while (left > 0) {
            if (hasDeadline && Clock::now() >= deadline) {
                platform::SetLastSocketError(platform::socket_error::kTimedOut);
                result = -1;
                break;
            }
            int32_t piece = left > kSendPieceSize ? kSendPieceSize : left;
            cipher.perform(m_sendCipher, m_work, source, static_cast<uint32_t>(piece));
            int32_t sent = hasDeadline ? socket.SendWithin(m_work, piece,
                                                           MillisecondsLeft(deadline), left > piece)
                                       : socket.SendPiece(m_work, piece, left > piece);
            if (sent != piece) {
                result = sent;
                break;
            }
            source += piece;
            left -= piece;
        }
    }
    return result;
}

} // namespace tarvex::velnet
