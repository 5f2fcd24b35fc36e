#pragma once
// CVelnetTransportClient: one TCP connection, plain or encrypted with one RC4 stream per
// direction (kind 1, and every object that the server transport's Accept hands out). The socket,
// the peer, the deadlines and Close from another thread are the transport core's
// (core/ClientTransport.h); this class adds the negotiation and the cipher states.
//
// Threads: as ClientTransport. The cipher states are released by whoever leaves the connection
// last (Close, or the Receive/Send that Close woke: ReleaseAfterClose), never under a user.
#include <cstdint>

#include "CipherLibrary.h"
#include "ClientTransport.h"

namespace tarvex::velnet {

class CVelnetTransportClient final : public transport::ClientTransport {
public:
    static constexpr int32_t kSendPieceSize = 4096;

    // A new object without socket and cipher states, or null when memory runs out.
    static CVelnetTransportClient* New();

    void Release() override;
    CPluginString* GetErrorText(int32_t code) override;
    int32_t Open(const char* config) override;

    // Takes over both cipher states of the negotiation (encrypted connection), the deadline
    // after which Receive fails, and how long one Send may take before it fails with 10060.
    bool OnNegotiated(transport::ServerHandshake& handshake, const uint8_t* pending,
                      size_t pendingSize, const transport::ConnectionDeadlines& deadlines) override;

private:
    CVelnetTransportClient() = default;
    ~CVelnetTransportClient();

    int32_t ReceiveOnConnection(void* buffer, int32_t length) override;
    int32_t SendOnConnection(const void* data, int32_t length) override;
    void ReleaseAfterClose() override { ReleaseCiphers(); }
    const char* InfoName() const override { return "CVelnetTransportClient"; }
    const char* SecurityText() const override { return IsSecure() ? "yes, rc4" : "no"; }

    void ReleaseCiphers();
    bool IsSecure() const { return m_sendCipher != nullptr; }

    RC4Stream* m_sendCipher = nullptr;
    RC4Stream* m_receiveCipher = nullptr;
    uint8_t m_work[kSendPieceSize];
};

} // namespace tarvex::velnet
