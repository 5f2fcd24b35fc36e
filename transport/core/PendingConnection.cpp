/*
 * Drives one handshake over a non-blocking socket, alternating between sending what the handshake
 * has queued and feeding it what arrives. Start and Advance run until the socket would block or
 * the handshake ends, and the caller polls for WantedEvents before it calls Advance again. The
 * status leaves kRunning once, through Finish. After success TakeConnection gives the connection
 * away; otherwise the destructor discards it.
 */
#include "PendingConnection.h"

#include "TransportPlugin.h"
#include "platform/Socket.h"
#include "platform/SocketErrorCodes.h"

namespace tarvex::transport {

namespace se = platform::socket_error;

PendingConnection::PendingConnection(AcceptedConnection* connection,
                                     std::unique_ptr<ServerHandshake> handshake,
                                     const platform::SocketAddress& peer, TimePoint acceptedAt,
                                     TimePoint deadline)
    : m_connection(connection), m_handshake(std::move(handshake)), m_peer(peer),
      m_acceptedAt(acceptedAt), m_deadline(deadline) {
}

PendingConnection::~PendingConnection() {
    // A handshake cut off by the server closing still gets its chance to send a last message.
    // After TakeConnection the connection pointer is null, so nothing is discarded here.
    if (m_status == Status::kRunning) {
        Fail(se::kNotSocket);
    }
    m_handshake.reset();
    if (m_connection) {
        m_connection->Discard(); // shuts down both ways and closes
    }
}

int32_t PendingConnection::WantedEvents() const {
    return m_handshake->OutputSize() > 0 ? platform::kSocketWritable : platform::kSocketReadable;
}

PendingConnection::Status PendingConnection::Finish(Status status) {
    m_status = status;
    if (status == Status::kFailed && m_connection) {
        // Closed now, freed with this object: the poller may still count the socket as in use.
        m_handshake.reset(); // frees what it made (cipher states, keys)
        m_connection->HandOut()->Close();
    }
    return status;
}

void PendingConnection::Fail(int32_t error) {
    // An ended handshake keeps its first result, so a second call does nothing.
    if (m_status != Status::kRunning) {
        return;
    }
    if (m_handshake->status() == ServerHandshake::Status::kRunning) {
        m_handshake->Fail(error, true);
    }
    Flush(); // a last message (an alert), if it goes out at once
    Finish(Status::kFailed);
}

// A full socket buffer also counts as success, so callers must look at OutputSize to learn whether
// anything is left.
bool PendingConnection::Flush() {
    platform::Socket& socket = m_connection->SocketForAccept();
    while (m_handshake->OutputSize() > 0) {
        size_t size = m_handshake->OutputSize();
        // Caps the piece so that it fits the int32_t length: 150000 queued bytes go out as 65536,
        // 65536 and 18928 if the socket takes each piece whole.
        int32_t piece = size > 65536 ? 65536 : static_cast<int32_t>(size);
        int32_t sent = socket.Send(m_handshake->Output(), piece);
        if (sent < 0) {
            return platform::GetLastSocketError() == se::kWouldBlock;
        }
        m_handshake->Consumed(static_cast<size_t>(sent));
    }
    return true;
}

PendingConnection::Status PendingConnection::FromHandshake() {
    switch (m_handshake->status()) {
    case ServerHandshake::Status::kFailed:
        Flush();
        return Finish(Status::kFailed);
    case ServerHandshake::Status::kDone:
        // A finished handshake with output still queued stays kRunning here, so that its last
        // bytes are sent before the connection is handed over.
        return m_handshake->OutputSize() == 0 ? Finish(Status::kSucceeded) : m_status;
    case ServerHandshake::Status::kRunning:
        break;
    }
    return m_status;
}

PendingConnection::Status PendingConnection::Start() {
    m_handshake->Start();
    return Advance();
}

PendingConnection::Status PendingConnection::Advance() {
    if (m_status != Status::kRunning) {
        return m_status;
    }
    platform::Socket& socket = m_connection->SocketForAccept();
    for (;;) {
        if (m_handshake->status() == ServerHandshake::Status::kFailed) {
            return FromHandshake();
        }
        // Output goes first: nothing more is read while a reply is still waiting to leave.
        if (!Flush()) {
            return Finish(Status::kFailed);
        }
        if (m_handshake->OutputSize() > 0) {
            return m_status; // the rest when the socket is writable again
        }
        if (m_handshake->status() != ServerHandshake::Status::kRunning) {
            return FromHandshake();
        }
        size_t wanted = m_handshake->BytesWanted();
        if (wanted == 0) {
            return m_status;
        }
        uint8_t buffer[512];
        // Asks for no more than the handshake wants, in rounds of at most 512 bytes: 700 wanted
        // bytes are first asked for as 512.
        int32_t ask = wanted < sizeof buffer ? static_cast<int32_t>(wanted)
                                             : static_cast<int32_t>(sizeof buffer);
        int32_t got = socket.Receive(buffer, ask);
        if (got < 0 && platform::GetLastSocketError() == se::kWouldBlock) {
            return m_status;
        }
        // Zero means that the peer closed its side; other receive errors are treated the same way.
        if (got <= 0) {
            m_handshake->PeerClosed();
            return FromHandshake();
        }
        size_t taken = m_handshake->Feed(buffer, static_cast<size_t>(got));
        // Bytes the handshake did not take belong to what follows it, and are kept in order of
        // arrival for OnNegotiated.
        if (taken < static_cast<size_t>(got)) {
            m_behind.insert(m_behind.end(), buffer + taken, buffer + got);
        }
    }
}

AcceptedConnection* PendingConnection::TakeConnection(int32_t requestTimeoutMs,
                                                      int32_t sendTimeoutMs) {
    AcceptedConnection* connection = m_connection;
    // Cleared first, so that the destructor cannot discard a connection that now belongs to the
    // caller.
    m_connection = nullptr;
    connection->SocketForAccept().SetNonBlocking(false);
    ConnectionDeadlines deadlines;
    // Counted from accept, so a slow handshake uses up part of it: with 30000 ms and 4000 ms spent
    // negotiating, 26000 ms remain.
    deadlines.receiveDeadline = m_acceptedAt + std::chrono::milliseconds(requestTimeoutMs);
    deadlines.sendTimeoutMs = sendTimeoutMs;
    if (!connection->OnNegotiated(*m_handshake, m_behind.data(), m_behind.size(), deadlines)) {
        // The handshake is released only after OnNegotiated has taken what it needs from it.
        m_handshake.reset();
        connection->Discard();
        return nullptr;
    }
    m_handshake.reset();
    return connection;
}

} // namespace tarvex::transport
