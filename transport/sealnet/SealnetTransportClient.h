#pragma once
// CSealnetTransportClient: one sealed TCP connection (kind 1, and every object that the sealed
// server transport's Accept hands out). There is no plain mode: Open succeeds only after both
// sides proved the pre-shared key, and every byte after that travels in AES-256-GCM records.
//
// Threads: one thread drives the object; Close may come from another thread while that one is
// blocked in Open, Receive, Send or WaitFor, and ends the blocked call. The record state is freed
// only by Release, never under a user.
#include <cstdint>
#include <memory>

#include "AcceptedConnection.h"
#include "Deadline.h"
#include "SealHandshake.h"
#include "SealedConnection.h"
#include "TransportPlugin.h"
#include "platform/Socket.h"
#include "platform/UseGate.h"

namespace tarvex::sealnet {

class CSealnetTransportClient final : public CTransportClient,
                                      public transport::AcceptedConnection {
public:
    // A new object without socket, or null when memory runs out.
    static CSealnetTransportClient* New();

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

    // --- transport::AcceptedConnection: for the server core, which accepts into these objects.
    platform::Socket& SocketForAccept() override { return m_socket; }
    void OnAccepted(const platform::SocketAddress& peer) override {
        m_peer = peer;
        m_hasPeer = true;
        m_gate.Open();
    }
    void SetTicket(std::shared_ptr<transport::ConnectionTicket> ticket) override {
        m_ticket = std::move(ticket);
    }
    // Takes the finished sealed handshake's record keys (the handshake is Sealnet's own, made by
    // its server transport), the bytes behind it and the deadlines.
    bool OnNegotiated(transport::ServerHandshake& handshake, const uint8_t* pending,
                      size_t pendingSize, const transport::ConnectionDeadlines& deadlines) override;
    CTransportClient* HandOut() override { return this; }
    void Discard() override { Release(); }

private:
    CSealnetTransportClient() = default;
    ~CSealnetTransportClient() = default;
    // Runs the client handshake on the connected socket until it ends or the deadline passes.
    int32_t Handshake(velnet::TimePoint deadline);

    platform::Socket m_socket;
    // Guards the connection against a Close from another thread.
    platform::UseGate m_gate;
    SealedConnection m_connection;
    // The peer of the last connection, kept through Close (GetPeerAddress); written only by the
    // thread that makes the connection, before the object is handed on.
    platform::SocketAddress m_peer;
    bool m_hasPeer = false;
    bool m_hasDeadline = false;
    velnet::TimePoint m_receiveDeadline{};
    int32_t m_sendTimeoutMs = -1; // -1: none (client side)
    std::shared_ptr<transport::ConnectionTicket> m_ticket;
};

} // namespace tarvex::sealnet
