#pragma once
// One accepted connection whose handshake is under way: the core's side of it. Moves the
// handshake's bytes over the non-blocking socket as far as they go without waiting, and keeps the
// bytes that arrived behind the handshake for the connection.
//
// Threads: driven only by the thread that drives the server transport.
#include <cstdint>
#include <memory>
#include <vector>

#include "AcceptedConnection.h"
#include "Timing.h"
#include "ServerHandshake.h"
#include "platform/SocketLayer.h"

namespace tarvex::transport {

class PendingConnection {
public:
    enum class Status { kRunning, kSucceeded, kFailed };

    // Takes ownership of the accepted connection and its handshake.
    PendingConnection(AcceptedConnection* connection, std::unique_ptr<ServerHandshake> handshake,
                      const platform::SocketAddress& peer, TimePoint acceptedAt,
                      TimePoint deadline);
    ~PendingConnection();
    PendingConnection(const PendingConnection&) = delete;
    PendingConnection& operator=(const PendingConnection&) = delete;

    // Starts the handshake and moves what can be moved at once.
    Status Start();
    // Moves on after the socket reported readiness (or to see whether it can).
    Status Advance();
    // Ends it as failed: error 10060 for the deadline, others for the quota or the server
    // closing. A last message of the handshake goes out if it can at once.
    void Fail(int32_t error);

    Status status() const { return m_status; }
    // The events to wait for while running: writable while output waits, else readable.
    int32_t WantedEvents() const;
    TimePoint deadline() const { return m_deadline; }
    uint32_t peerAddress() const { return m_peer.ipv4; }
    platform::Socket& socket() { return m_connection->SocketForAccept(); }

    // On success: hands the connection over (blocking again, with the handshake's result, the
    // bytes behind it and its deadlines); null when the connection refused the hand-over.
    AcceptedConnection* TakeConnection(int32_t requestTimeoutMs, int32_t sendTimeoutMs);

private:
    Status Finish(Status status);
    // Sends queued output without waiting; false when the connection broke.
    bool Flush();
    Status FromHandshake();

    AcceptedConnection* m_connection;
    std::unique_ptr<ServerHandshake> m_handshake;
    platform::SocketAddress m_peer;
    TimePoint m_acceptedAt;
    TimePoint m_deadline;
    Status m_status = Status::kRunning;
    std::vector<uint8_t> m_behind; // bytes that arrived behind the handshake
};

} // namespace tarvex::transport
