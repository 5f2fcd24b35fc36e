#pragma once
// CVelnetTransportServer: a listening TCP endpoint on one port of every local IPv4 address
// (kind 2). Accept hands out connections on which the security negotiation has already run.
//
// The server machinery (overlapping negotiations driven from Wait, the deadlines, the per-peer
// quota, the allow-list, the caps, Close from another thread) is the transport core's
// (core/ServerCore.h); this class adds what is Velnet's own: the configuration string, the
// security mode, the negotiation (ServerNegotiation) and its connection objects.
//
// Threads: as the core's. The mode is atomic because Close may store it from another thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ServerCore.h"
#include "ServerProtocol.h"
#include "TransportPlugin.h"

namespace tarvex::velnet {

class CVelnetTransportServer final : public CTransportServer, private transport::ServerProtocol {
public:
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
    size_t PendingCount() const { return m_core.PendingCount(); }

private:
    CVelnetTransportServer() = default;
    ~CVelnetTransportServer() = default;

    // transport::ServerProtocol
    transport::AcceptedConnection* NewConnection() override;
    std::unique_ptr<transport::ServerHandshake>
    NewHandshake(const platform::SocketAddress& peer) override;

    std::atomic<int32_t> m_mode{1};
    transport::ServerCore m_core{*this};
};

} // namespace tarvex::velnet
