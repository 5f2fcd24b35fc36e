/*
 * Drives the server handshake of one accepted connection over its non-blocking socket. Start
 * queues the first message and goes straight into Advance, which loops: send what is queued, look
 * at the handshake's state, read and feed the peer's bytes, until the socket would block or the
 * handshake ends. Finish records the outcome and closes the connection on failure. The object
 * stays owned here until TakeConnection passes it on after a success; otherwise the destructor
 * releases it.
 */
#include "SealServerNegotiation.h"

#include "SealErrors.h"
#include "SealnetTransportClient.h"
#include "platform/SocketErrorCodes.h"

namespace tarvex::sealnet {

SealServerNegotiation::SealServerNegotiation(CSealnetTransportClient* connection,
                                             const platform::SocketAddress& peer,
                                             const SealKey& key, velnet::TimePoint acceptedAt,
                                             velnet::TimePoint deadline)
    : m_connection(connection), m_peer(peer),
      m_handshake(SealHandshake::Role::kServer, key.bytes, key.id), m_acceptedAt(acceptedAt),
      m_deadline(deadline) {
}

SealServerNegotiation::~SealServerNegotiation() {
    if (m_connection) {
        m_connection->Release();
    }
}

SealServerNegotiation::Status SealServerNegotiation::Finish(Status status, int32_t error) {
    m_status = status;
    m_error = error;
    if (status == Status::kFailed && m_connection) {
        m_connection->Close();
    }
    return m_status;
}

bool SealServerNegotiation::Flush() {
    platform::Socket& socket = m_connection->SocketForAccept();
    while (m_handshake.OutputSize() > 0) {
        int32_t sent =
            socket.Send(m_handshake.Output(), static_cast<int32_t>(m_handshake.OutputSize()));
        if (sent < 0) {
            // A full socket counts as success: the rest stays queued, and Advance sees from
            // OutputSize that it has to wait.
            return platform::GetLastSocketError() == platform::socket_error::kWouldBlock;
        }
        m_handshake.Consumed(static_cast<size_t>(sent));
    }
    return true;
}

SealServerNegotiation::Status SealServerNegotiation::Start() {
    // The result can be dropped because Advance reads the state again through status().
    m_handshake.Start();
    return Advance();
}

SealServerNegotiation::Status SealServerNegotiation::Advance() {
    if (m_status != Status::kRunning) {
        return m_status;
    }
    platform::Socket& socket = m_connection->SocketForAccept();
    uint8_t buffer[protocol::kClientHelloSize];
    while (true) {
        bool flushed = Flush();
        SealHandshake::Status state = m_handshake.status();
        // Tested before the flush result, so that the handshake's own reason wins over a socket
        // error met while sending its alert.
        if (state == SealHandshake::Status::kFailed) {
            // The alert went out as far as the socket took it at once; the connection ends.
            return Finish(Status::kFailed, m_handshake.error());
        }
        if (!flushed) {
            return Finish(Status::kFailed, platform::GetLastSocketError());
        }
        if (m_handshake.OutputSize() > 0) {
            return m_status; // wait until the socket takes more
        }
        // Reached only with the output empty: the handshake can be done while its last message is
        // still queued, and the connection must not be handed over before that has gone out.
        if (state == SealHandshake::Status::kDone) {
            return Finish(Status::kSucceeded, 0);
        }
        size_t wanted = m_handshake.BytesWanted();
        int32_t received = socket.Receive(
            buffer, static_cast<int32_t>(wanted < sizeof buffer ? wanted : sizeof buffer));
        if (received < 0) {
            if (platform::GetLastSocketError() == platform::socket_error::kWouldBlock) {
                return m_status;
            }
            return Finish(Status::kFailed, platform::GetLastSocketError());
        }
        // Neither branch looks at the outcome; the next pass sends what the call queued and then
        // acts on the new state.
        if (received == 0) {
            m_handshake.PeerClosed();
        } else {
            m_handshake.Feed(buffer, static_cast<size_t>(received));
        }
    }
}

// Sends no alert, and leaves a negotiation that already ended with its first result.
void SealServerNegotiation::Fail(int32_t error) {
    if (m_status == Status::kRunning) {
        m_handshake.Fail(error, false);
        Finish(Status::kFailed, error);
    }
}

int32_t SealServerNegotiation::WantedEvents() const {
    return m_handshake.OutputSize() > 0 ? platform::kSocketWritable : platform::kSocketReadable;
}

CSealnetTransportClient* SealServerNegotiation::TakeConnection(int32_t requestTimeoutMs) {
    if (m_status != Status::kSucceeded || !m_connection) {
        return nullptr;
    }
    CSealnetTransportClient* connection = m_connection;
    // Cleared first so that the destructor cannot release the object a second time; from here each
    // path either releases it or returns it.
    m_connection = nullptr;
    connection->SocketForAccept().SetNonBlocking(false);
    // The time limit counts from accept, not from now: with 5000 ms allowed and 2000 ms spent on
    // the handshake, 3000 ms remain. No leftover bytes are passed, as Advance never reads more
    // than the handshake wants.
    if (!connection->OnNegotiated(m_handshake, nullptr, 0,
                                  m_acceptedAt + std::chrono::milliseconds(requestTimeoutMs))) {
        connection->Release();
        platform::SetLastSocketError(kSealCryptoFailed);
        return nullptr;
    }
    return connection;
}

} // namespace tarvex::sealnet
