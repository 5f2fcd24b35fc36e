#pragma once
// The server side of Velnet's security negotiation for one accepted connection, as the handshake
// that the transport core drives (core/ServerHandshake.h): the core moves the bytes over the
// non-blocking socket, this object decides them (see ClientNegotiation.h for the bytes on the
// wire):
//   start:   with bit value 2 in the mode, make both cipher states and read the key identifier;
//            without them the mode loses bit value 2. Mode 0 refuses before any byte; otherwise
//            the offer (and, with bit value 2, the identifier) is queued.
//   answer:  once the offer went out, one byte; the mode becomes mode AND answer; 0 refuses, 1 is
//            plain (the cipher states are released), otherwise the connection is encrypted.
// A refusal, a broken connection or the deadline ends it as failed.
//
// Threads: driven only by the thread that drives the server transport.
#include <cstddef>
#include <cstdint>

#include "CipherLibrary.h"
#include "ServerHandshake.h"

namespace tarvex::velnet {

class ServerNegotiation final : public transport::ServerHandshake {
public:
    // serverMode is the server transport's mode; cipher is null without the library.
    ServerNegotiation(int32_t serverMode, const CipherFunctions* cipher);
    ~ServerNegotiation() override;
    ServerNegotiation(const ServerNegotiation&) = delete;
    ServerNegotiation& operator=(const ServerNegotiation&) = delete;

    Status Start() override;
    const uint8_t* Output() const override { return m_offer + m_offerSent; }
    size_t OutputSize() const override { return m_offerLength - m_offerSent; }
    void Consumed(size_t count) override;
    size_t BytesWanted() const override;
    size_t Feed(const uint8_t* data, size_t size) override;
    void PeerClosed() override;
    void Fail(int32_t error, bool tellPeer) override;
    Status status() const override { return m_status; }

    // On success: the cipher states of an encrypted connection (both null for a plain one), which
    // the caller takes over.
    void TakeCiphers(RC4Stream*& sendCipher, RC4Stream*& receiveCipher);

private:
    Status Finish(Status status);
    void ReleaseCiphers();

    int32_t m_mode;
    const CipherFunctions* m_cipher;
    RC4Stream* m_sendCipher = nullptr;
    RC4Stream* m_receiveCipher = nullptr;
    Status m_status = Status::kRunning;
    bool m_started = false;
    uint8_t m_offer[5] = {};
    size_t m_offerLength = 0;
    size_t m_offerSent = 0;
};

} // namespace tarvex::velnet
