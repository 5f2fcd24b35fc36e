#pragma once
// CVelnetTransportClient: one TCP connection, plain or encrypted with one RC4 stream per
// direction (kind 1, and every object that the server transport's Accept hands out).
//
// Threads: one thread drives the object; Close may come from another thread while that one is
// blocked in Receive, Send or WaitFor, and ends the blocked call. The cipher states are released
// by whoever leaves last (Close, or the Receive/Send that Close woke), never under a user.
#include <cstdint>

#include <memory>

#include "CipherLibrary.h"
#include "AcceptedConnection.h"
#include "Deadline.h"
#include "TransportPlugin.h"
#include "platform/Socket.h"
#include "platform/UseGate.h"

namespace tarvex::velnet {

class CVelnetTransportClient final : public CTransportClient, public transport::AcceptedConnection {
public:
    static constexpr int32_t kSendPieceSize = 4096;

    // A new object without socket and cipher states, or null when memory runs out.
    static CVelnetTransportClient* New();

    void Release() override;
    int32_t GetInfo(CPluginString* out) override;
    int32_t GetError() override;
    CPluginString* GetErrorText(int32_t code) override;
    int32_t Create() override;
    void Close() override;
    int32_t Open(const char* config) override;
    int32_t IsConnected() override;
    int32_t Receive(void* buffer, int32_t length) override;
    int32_t Send(const void* data, int32_t length) override;
    int32_t WaitFor(int32_t events, int32_t timeoutMs) override;
    int32_t GetRemoteAddress(CPluginString* out) override;
    int32_t GetLocalAddress(CPluginString* out) override;
    int32_t GetPeerAddress(CPluginString* out) override;

    // --- For the transport core, which makes these objects for accepted connections. ---
    platform::Socket& SocketForAccept() override { return m_socket; }
    // Marks the accepted socket as this object's connection, accepted from peer.
    void OnAccepted(const platform::SocketAddress& peer) override {
        m_peer = peer;
        m_hasPeer = true;
        m_gate.Open();
    }
    // The server's record of this connection, marked closed when the connection closes.
    void SetTicket(std::shared_ptr<transport::ConnectionTicket> ticket) override {
        m_ticket = std::move(ticket);
    }
    // Takes over both cipher states of the negotiation (encrypted connection), the deadline
    // after which Receive fails, and how long one Send may take before it fails with 10060.
    bool OnNegotiated(transport::ServerHandshake& handshake, const uint8_t* pending,
                      size_t pendingSize, const transport::ConnectionDeadlines& deadlines) override;
    CTransportClient* HandOut() override { return this; }
    void Discard() override { Release(); }

private:
    CVelnetTransportClient() = default;
    ~CVelnetTransportClient();
    void ReleaseCiphers();
    bool IsSecure() const { return m_sendCipher != nullptr; }

    platform::Socket m_socket;
    // Guards the connection (socket and cipher states) against a Close from another thread.
    platform::UseGate m_gate;
    RC4Stream* m_sendCipher = nullptr;
    RC4Stream* m_receiveCipher = nullptr;
    // The peer of the last connection, kept through Close (GetPeerAddress); written only by the
    // thread that makes the connection, before the object is handed on.
    platform::SocketAddress m_peer;
    bool m_hasPeer = false;
    bool m_hasDeadline = false;
    TimePoint m_receiveDeadline{};
    int32_t m_sendTimeoutMs = -1;
    std::shared_ptr<transport::ConnectionTicket> m_ticket;
    uint8_t m_work[kSendPieceSize];
};

} // namespace tarvex::velnet
