#pragma once
// The server side of the security negotiation for one accepted connection, run as a small state
// machine on a non-blocking socket, so that the server transport can drive many at once from its
// Wait without a thread of its own (see ClientNegotiation.h for the bytes on the wire):
//   start:   with bit value 2 in the mode, make both cipher states and read the key identifier;
//            without them the mode loses bit value 2. Mode 0 refuses; otherwise the offer (and,
//            with bit value 2, the identifier) goes out.
//   sending: until every byte of the offer went out.
//   answer:  one byte; the mode becomes mode AND answer; 0 refuses, 1 is plain (the cipher states
//            are released), otherwise the connection is encrypted.
// A refusal, a broken connection or the deadline ends it as failed.
//
// Threads: driven only by the thread that drives the server transport.
#include <cstdint>

#include "CipherLibrary.h"
#include "Deadline.h"
#include "platform/SocketLayer.h"

namespace tarvex::velnet {

class CVelnetTransportClient;

class ServerNegotiation {
public:
    enum class Status { kRunning, kSucceeded, kFailed };

    // Takes ownership of the accepted connection's object.
    ServerNegotiation(CVelnetTransportClient* connection, const platform::SocketAddress& peer,
                      TimePoint acceptedAt, TimePoint deadline);
    ~ServerNegotiation();
    ServerNegotiation(const ServerNegotiation&) = delete;
    ServerNegotiation& operator=(const ServerNegotiation&) = delete;

    // Runs the start and sends what can be sent at once. cipher is null without the library.
    Status Start(int32_t serverMode, const CipherFunctions* cipher);
    // Moves on after the socket reported readiness (or to see whether it can).
    Status Advance();
    // Ends it as failed (deadline, the peer's quota, the server closing).
    void Fail();

    Status status() const { return m_status; }
    // The events to wait for while running: writable while sending, readable while waiting for
    // the answer.
    int32_t WantedEvents() const;
    TimePoint deadline() const { return m_deadline; }
    uint32_t peerAddress() const { return m_peer.ipv4; }
    CVelnetTransportClient* connection() const { return m_connection; }

    // On success: hands the connection over, with its cipher states; its Receive fails once
    // requestTimeoutMs have passed since accept, and a Send that takes sendTimeoutMs.
    CVelnetTransportClient* TakeConnection(int32_t requestTimeoutMs, int32_t sendTimeoutMs);

private:
    enum class Step { kSending, kAwaitingAnswer, kDone };
    Status Finish(Status status);
    void ReleaseCiphers();

    CVelnetTransportClient* m_connection;
    platform::SocketAddress m_peer;
    TimePoint m_acceptedAt;
    TimePoint m_deadline;
    const CipherFunctions* m_cipher = nullptr;
    RC4Stream* m_sendCipher = nullptr;
    RC4Stream* m_receiveCipher = nullptr;
    int32_t m_mode = 0;
    Step m_step = Step::kSending;
    Status m_status = Status::kRunning;
    uint8_t m_offer[5] = {};
    int32_t m_offerLength = 0;
    int32_t m_offerSent = 0;
};

} // namespace tarvex::velnet
