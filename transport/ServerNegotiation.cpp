#include "ServerNegotiation.h"

#include "ConfigString.h"
#include "VelnetTransportClient.h"
#include "platform/SocketErrorCodes.h"

namespace tarvex::velnet {

ServerNegotiation::ServerNegotiation(CVelnetTransportClient* connection,
                                     const platform::SocketAddress& peer, TimePoint acceptedAt,
                                     TimePoint deadline)
    : m_connection(connection), m_peer(peer), m_acceptedAt(acceptedAt), m_deadline(deadline) {
}

ServerNegotiation::~ServerNegotiation() {
    if (m_status != Status::kSucceeded) {
        m_status = Status::kFailed;
    }
    ReleaseCiphers();
    if (m_connection) {
        m_connection->Release(); // shuts down both ways and closes
    }
}

void ServerNegotiation::ReleaseCiphers() {
    if (m_receiveCipher) {
        m_cipher->close(m_receiveCipher);
        m_receiveCipher = nullptr;
    }
    if (m_sendCipher) {
        m_cipher->close(m_sendCipher);
        m_sendCipher = nullptr;
    }
}

int32_t ServerNegotiation::WantedEvents() const {
    return m_step == Step::kSending ? platform::kSocketWritable : platform::kSocketReadable;
}

ServerNegotiation::Status ServerNegotiation::Finish(Status status) {
    m_step = Step::kDone;
    m_status = status;
    if (status == Status::kFailed) {
        ReleaseCiphers();
        if (m_connection) {
            m_connection->Close();
        }
    }
    return status;
}

void ServerNegotiation::Fail() {
    if (m_status == Status::kRunning) {
        Finish(Status::kFailed);
    }
}

ServerNegotiation::Status ServerNegotiation::Start(int32_t serverMode,
                                                   const CipherFunctions* cipher) {
    m_cipher = cipher;
    int32_t mode = serverMode;
    uint32_t keyId = 0;
    if (mode & kModeSecureOnly) {
        bool ready = false;
        if (cipher) {
            m_sendCipher = cipher->create();
            m_receiveCipher = cipher->create();
            ready = m_sendCipher && m_receiveCipher && cipher->getKeyId(&keyId);
        }
        if (!ready) {
            mode &= kModePlain;
        }
    }
    if (mode == 0) {
        return Finish(Status::kFailed);
    }
    m_mode = mode;
    m_offer[0] = static_cast<uint8_t>(mode);
    m_offerLength = 1;
    if (mode & kModeSecureOnly) {
        for (int i = 0; i < 4; ++i) {
            m_offer[1 + i] = static_cast<uint8_t>(keyId >> (8 * i));
        }
        m_offerLength = 5;
    }
    m_step = Step::kSending;
    return Advance();
}

ServerNegotiation::Status ServerNegotiation::Advance() {
    if (m_status != Status::kRunning) {
        return m_status;
    }
    platform::Socket& socket = m_connection->SocketForAccept();
    while (m_step == Step::kSending) {
        int32_t sent = socket.Send(m_offer + m_offerSent, m_offerLength - m_offerSent);
        if (sent < 0) {
            if (platform::GetLastSocketError() == platform::socket_error::kWouldBlock) {
                return m_status;
            }
            return Finish(Status::kFailed);
        }
        m_offerSent += sent;
        if (m_offerSent == m_offerLength) {
            m_step = Step::kAwaitingAnswer;
        }
    }
    uint8_t answer = 0;
    int32_t got = socket.Receive(&answer, 1);
    if (got < 0 && platform::GetLastSocketError() == platform::socket_error::kWouldBlock) {
        return m_status;
    }
    if (got != 1) {
        return Finish(Status::kFailed);
    }
    m_mode &= answer;
    if (m_mode == 0) {
        return Finish(Status::kFailed);
    }
    if (m_mode == kModePlain) {
        ReleaseCiphers();
    }
    return Finish(Status::kSucceeded);
}

CVelnetTransportClient* ServerNegotiation::TakeConnection(int32_t requestTimeoutMs,
                                                          int32_t sendTimeoutMs) {
    CVelnetTransportClient* connection = m_connection;
    m_connection = nullptr;
    connection->SocketForAccept().SetNonBlocking(false);
    connection->OnNegotiated(m_sendCipher, m_receiveCipher,
                             m_acceptedAt + std::chrono::milliseconds(requestTimeoutMs),
                             sendTimeoutMs);
    m_sendCipher = nullptr;
    m_receiveCipher = nullptr;
    return connection;
}

} // namespace tarvex::velnet
