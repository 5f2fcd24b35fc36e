#pragma once
// CSealnetTransportClient: one sealed TCP connection (kind 1, and every object that the sealed
// server transport's Accept hands out). There is no plain mode: Open succeeds only after both
// sides proved the pre-shared key, and every byte after that travels in AES-256-GCM records.
//
// Threads: one thread drives the object; Close may come from another thread while that one is
// blocked in Open, Receive, Send or WaitFor, and ends the blocked call. The record state is freed
// only by Release, never under a user.
#include <cstdint>

#include "Deadline.h"
#include "SealHandshake.h"
#include "SealedConnection.h"
#include "TransportPlugin.h"
#include "platform/Socket.h"
#include "platform/UseGate.h"

namespace tarvex::sealnet {

class CSealnetTransportClient final : public CTransportClient {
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

    // --- For the server transport, which makes these objects for accepted connections. ---
    platform::Socket& SocketForAccept() { return m_socket; }
    // Marks the accepted socket as this object's connection, accepted from peer.
    void OnAccepted(const platform::SocketAddress& peer) {
        m_peer = peer;
        m_hasPeer = true;
        m_gate.Open();
    }
    // Takes the finished server handshake's keys, the bytes that arrived behind it, and the
    // deadline after which Receive fails. False when the keys could not be taken into use.
    bool OnNegotiated(const SealHandshake& handshake, const uint8_t* pending, size_t pendingSize,
                      velnet::TimePoint receiveDeadline);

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
};

} // namespace tarvex::sealnet
