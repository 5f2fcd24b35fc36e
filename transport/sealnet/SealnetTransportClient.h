#pragma once
// CSealnetTransportClient: one sealed TCP connection (kind 1, and every object that the sealed
// server transport's Accept hands out). There is no plain mode: Open succeeds only after both
// sides proved the pre-shared key, and every byte after that travels in AES-256-GCM records. The
// socket, the peer, the deadlines and Close from another thread are the transport core's
// (core/ClientTransport.h); this class adds the sealed handshake and the record stream.
//
// Threads: as ClientTransport. The record state is freed only by Release, never under a user.
#include <cstdint>

#include "ClientTransport.h"
#include "Deadline.h"
#include "SealedConnection.h"

namespace tarvex::sealnet {

class CSealnetTransportClient final : public transport::ClientTransport {
public:
    // A new object without socket, or null when memory runs out.
    static CSealnetTransportClient* New();

    void Release() override;
    CPluginString* GetErrorText(int32_t code) override;
    int32_t Open(const char* config) override;

    // Takes the finished sealed handshake's record keys (the handshake is Sealnet's own, made by
    // its server transport), the bytes behind it and the deadlines.
    bool OnNegotiated(transport::ServerHandshake& handshake, const uint8_t* pending,
                      size_t pendingSize, const transport::ConnectionDeadlines& deadlines) override;

private:
    CSealnetTransportClient() = default;
    ~CSealnetTransportClient() = default;
    // Runs the client handshake on the connected socket until it ends or the deadline passes.
    int32_t Handshake(velnet::TimePoint deadline);

    int32_t ReceiveOnConnection(void* buffer, int32_t length) override;
    int32_t SendOnConnection(const void* data, int32_t length) override;
    void ResetConnection() override { m_connection.Stop(); }
    // Records that came in with an earlier read wait here while the socket has nothing.
    bool HoldsReceivedData() const override { return m_connection.ReceiveReady(); }
    const char* InfoName() const override { return "CSealnetTransportClient"; }
    const char* SecurityText() const override {
        return m_connection.IsStarted() ? "yes, ecdhe-p256 aes-256-gcm" : "no";
    }

    SealedConnection m_connection;
};

} // namespace tarvex::sealnet
