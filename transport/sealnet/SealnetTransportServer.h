#pragma once
// CSealnetTransportServer: a listening TCP endpoint on one port of every local IPv4 address
// (kind 2) whose Accept hands out sealed connections: the client has proved the pre-shared key
// and the records are keyed before the host reads a byte.
//
// The server machinery (overlapping handshakes driven from Wait, the deadlines, the per-peer
// quota, the allow-list, the caps, Close from another thread) is the transport core's; this class
// adds what is Sealnet's own: the configuration string, the key, the handshake and its connection
// objects. A handshake that fails makes Accept return null with its reason as the thread's last
// error (GetErrorText says what happened).
//
// Threads: as the core's.
#include <cstdint>
#include <memory>

#include "SealServerHandshake.h"
#include "ServerCore.h"
#include "ServerProtocol.h"
#include "TransportPlugin.h"

namespace tarvex::sealnet {

class CSealnetTransportServer final : public CTransportServer, private transport::ServerProtocol {
public:
    static CSealnetTransportServer* New();

    void Release() override;
    int32_t GetInfo(CPluginString* out) override;
    int32_t GetError() override;
    CPluginString* GetErrorText(int32_t code) override;
    int32_t Create() override;
    int32_t Close() override;
    int32_t Open(const char* config, int32_t backlog) override;
    int32_t Wait(int32_t timeoutMs) override;
    CTransportClient* Accept() override;

private:
    CSealnetTransportServer() = default;
    ~CSealnetTransportServer() = default;

    // transport::ServerProtocol
    transport::AcceptedConnection* NewConnection() override;
    std::unique_ptr<transport::ServerHandshake>
    NewHandshake(const platform::SocketAddress& peer) override;

    // Declared before the core, so that it outlives the handshakes that the core still holds.
    HandshakeFailures m_failures;
    transport::ServerCore m_core{*this};
};

} // namespace tarvex::sealnet
