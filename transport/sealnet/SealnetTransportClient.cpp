#include "SealnetTransportClient.h"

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

namespace {

// Sends every byte or fails.
bool SendAll(platform::Socket& socket, const uint8_t* data, size_t size) {
    // One send may take only part of the data: if 60 of 100 bytes went out, the next round offers
    // the remaining 40. A result of 0 counts as failure, which keeps the loop from spinning.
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

CPluginString* CSealnetTransportClient::GetErrorText(int32_t code) {
    return CVelnetPluginString::NewWithText(SealnetErrorText(code));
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
    if (!ConnectionSocket().IsOpen() && !Create()) {
        return 0;
    }
    if (!ConnectTo(address, settings.clientOpenTimeoutMs, settings.clientNoDelay)) {
        return 0;
    }
    int32_t error = Handshake(deadline);
    return error == 0 ? 1 : FailOpen(error);
}

int32_t CSealnetTransportClient::Handshake(velnet::TimePoint deadline) {
    const SealKey& key = SealnetModule::Instance().Key();
    SealHandshake handshake(SealHandshake::Role::kClient, key.bytes, key.id);
    handshake.Start();
    platform::Socket& socket = ConnectionSocket();
    uint8_t buffer[protocol::kClientHelloSize];
    while (true) {
        if (handshake.OutputSize() > 0) {
            // Best effort for an alert: the connection ends either way.
            bool sent = SendAll(socket, handshake.Output(), handshake.OutputSize());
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
        int32_t ready = left > 0 ? socket.WaitFor(platform::kSocketReadable, left) : 0;
        if (ready <= 0) {
            return ready == 0 ? platform::socket_error::kTimedOut : platform::GetLastSocketError();
        }
        // Only what the handshake still wants: the server sends nothing else before the request.
        size_t wanted = handshake.BytesWanted();
        int32_t received = socket.Receive(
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
    DropDeadlines();
    return 0;
}

bool CSealnetTransportClient::OnNegotiated(transport::ServerHandshake& handshake,
                                           const uint8_t* pending, size_t pendingSize,
                                           const transport::ConnectionDeadlines& deadlines) {
    const SealHandshake& sealed = static_cast<SealServerHandshake&>(handshake).Handshake();
    KeepDeadlines(deadlines);
    return m_connection.Start(sealed.SendKeys(), sealed.ReceiveKeys(), pending, pendingSize);
}

int32_t CSealnetTransportClient::ReceiveOnConnection(void* buffer, int32_t length) {
    return m_connection.Receive(ConnectionSocket(), buffer, length, HasDeadline(),
                                ReceiveDeadline());
}

int32_t CSealnetTransportClient::SendOnConnection(const void* data, int32_t length) {
    return m_connection.Send(ConnectionSocket(), data, length, SendTimeoutMs());
}

} // namespace tarvex::sealnet
