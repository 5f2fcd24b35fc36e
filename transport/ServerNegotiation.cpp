/*
 * Decides the server's half of the security handshake without touching the socket. Start builds
 * the offer, the driver sends what Output gives and reports it through Consumed, and once nothing
 * is left to send, Feed takes the single answer byte and settles the result. The object owns both
 * cipher states until TakeCiphers hands them over; a failure, a plain result or the destructor
 * closes them.
 */
#include "ServerNegotiation.h"

#include "ConfigString.h"

namespace tarvex::velnet {

ServerNegotiation::ServerNegotiation(int32_t serverMode, const CipherFunctions* cipher)
    : m_mode(serverMode), m_cipher(cipher) {
}

ServerNegotiation::~ServerNegotiation() {
    ReleaseCiphers();
}

void ServerNegotiation::ReleaseCiphers() {
    // A state that is not null came from m_cipher->create(), so m_cipher needs no check here.
    // Clearing the pointers makes a second call harmless.
    if (m_receiveCipher) {
        m_cipher->close(m_receiveCipher);
        m_receiveCipher = nullptr;
    }
    if (m_sendCipher) {
        m_cipher->close(m_sendCipher);
        m_sendCipher = nullptr;
    }
}

ServerNegotiation::Status ServerNegotiation::Finish(Status status) {
    m_status = status;
    if (status == Status::kFailed) {
        ReleaseCiphers();
        m_offerSent = m_offerLength; // nothing more goes out
    }
    return status;
}

// Acts only while the handshake is running, so a late PeerClosed leaves a finished result and its
// ciphers alone.
void ServerNegotiation::Fail(int32_t /*error*/, bool /*tellPeer*/) {
    // Velnet has no message for a failure: the connection is simply closed.
    if (m_status == Status::kRunning) {
        Finish(Status::kFailed);
    }
}

void ServerNegotiation::PeerClosed() {
    Fail(0, false);
}

ServerNegotiation::Status ServerNegotiation::Start() {
    m_started = true;
    int32_t mode = m_mode;
    uint32_t keyId = 0;
    if (mode & kModeSecureOnly) {
        bool ready = false;
        if (m_cipher) {
            m_sendCipher = m_cipher->create();
            m_receiveCipher = m_cipher->create();
            ready = m_sendCipher && m_receiveCipher && m_cipher->getKeyId(&keyId);
        }
        // Mode 3 falls back to 1 here, while mode 2 becomes 0 and is refused below.
        if (!ready) {
            mode &= kModePlain;
        }
    }
    if (mode == 0) {
        return Finish(Status::kFailed); // refused before the offer
    }
    m_mode = mode;
    m_offer[0] = static_cast<uint8_t>(mode);
    m_offerLength = 1;
    if (mode & kModeSecureOnly) {
        for (int i = 0; i < 4; ++i) {
            // Identifier 0x11223344 goes out as 44 33 22 11.
            m_offer[1 + i] = static_cast<uint8_t>(keyId >> (8 * i));
        }
        m_offerLength = 5;
    }
    return m_status;
}

void ServerNegotiation::Consumed(size_t count) {
    // Capped at the offer's length, because OutputSize subtracts unsigned values and would wrap.
    m_offerSent = count >= OutputSize() ? m_offerLength : m_offerSent + count;
}

size_t ServerNegotiation::BytesWanted() const {
    // The answer, once the whole offer went out.
    return m_status == Status::kRunning && m_started && OutputSize() == 0 ? 1 : 0;
}

size_t ServerNegotiation::Feed(const uint8_t* data, size_t size) {
    if (BytesWanted() == 0 || size == 0) {
        return 0;
    }
    // The answer can only take bits away: 3 answered with 1 is plain, and 2 answered with 1 leaves
    // 0.
    m_mode &= data[0];
    if (m_mode == 0) {
        Finish(Status::kFailed);
    } else {
        if (m_mode == kModePlain) {
            ReleaseCiphers();
        }
        Finish(Status::kDone);
    }
    return 1;
}

void ServerNegotiation::TakeCiphers(RC4Stream*& sendCipher, RC4Stream*& receiveCipher) {
    sendCipher = m_sendCipher;
    receiveCipher = m_receiveCipher;
    m_sendCipher = nullptr;
    m_receiveCipher = nullptr;
}

} // namespace tarvex::velnet
