#pragma once
// The server side of the sealed handshake for one accepted connection, on its non-blocking
// socket, so that the server transport drives many at once from its Wait: Start sends ServerHello;
// Advance, after the socket reported readiness, sends what is pending and feeds the handshake
// exactly the bytes it still wants (never a byte of the request: the client's proof comes first);
// once ServerFinished went out the connection is handed over with its record keys. A failure sends
// the alert that tells the peer why (as far as the socket takes it at once) and ends it, with the
// reason in error().
//
// Threads: driven only by the thread that drives the server transport.
#include <cstdint>

#include "Deadline.h"
#include "SealHandshake.h"
#include "SealKey.h"
#include "platform/SocketLayer.h"

namespace tarvex::sealnet {

class CSealnetTransportClient;

class SealServerNegotiation {
public:
    enum class Status { kRunning, kSucceeded, kFailed };

    // Takes ownership of the accepted connection's object, whose socket is non-blocking.
    SealServerNegotiation(CSealnetTransportClient* connection, const platform::SocketAddress& peer,
                          const SealKey& key, velnet::TimePoint acceptedAt,
                          velnet::TimePoint deadline);
    ~SealServerNegotiation();
    SealServerNegotiation(const SealServerNegotiation&) = delete;
    SealServerNegotiation& operator=(const SealServerNegotiation&) = delete;

    Status Start();
    Status Advance();
    // Ends it as failed (deadline, the peer's quota, the server closing) with this error.
    void Fail(int32_t error);

    Status status() const { return m_status; }
    int32_t error() const { return m_error; }
    // Readable while waiting for the client, writable while bytes wait to go out.
    int32_t WantedEvents() const;
    velnet::TimePoint deadline() const { return m_deadline; }
    uint32_t peerAddress() const { return m_peer.ipv4; }
    CSealnetTransportClient* connection() const { return m_connection; }

    // On success: hands the connection over; its Receive fails once requestTimeoutMs have passed
    // since accept. Null when the record keys could not be taken into use.
    CSealnetTransportClient* TakeConnection(int32_t requestTimeoutMs);

private:
    Status Finish(Status status, int32_t error);
    // Sends pending output without blocking; false when the socket failed.
    bool Flush();

    CSealnetTransportClient* m_connection;
    platform::SocketAddress m_peer;
    SealHandshake m_handshake;
    velnet::TimePoint m_acceptedAt;
    velnet::TimePoint m_deadline;
    Status m_status = Status::kRunning;
    int32_t m_error = 0;
};

} // namespace tarvex::sealnet
