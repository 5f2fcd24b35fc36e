#pragma once
// The sealed handshake of one connection, for either side, as a state machine that is fed the
// peer's bytes and hands out the bytes to send, so that it runs over a blocking socket (the client
// transport's Open), a non-blocking one driven by a poll loop (the server), or plain buffers
// (tests). It never consumes more than its own messages: bytes behind them belong to the records.
//
//   server: Start sends ServerHello (fresh nonce and ephemeral P-256 share); then one ClientHello
//           is read: key identifier, the client's nonce and share, and the client's proof of the
//           key over the transcript so far. Only a valid proof lets the server send its own proof
//           (ServerFinished) and finish with the record keys.
//   client: reads ServerHello, answers with ClientHello (and its proof), reads ServerFinished and
//           checks the server's proof; then it finishes with the record keys.
// Every failure ends it with a sealed error code (SealErrors.h); where the peer's bytes caused it,
// an alert telling the reason is left to send.
//
// Threads: one object per connection, driven by one thread at a time.
#include <cstddef>
#include <cstdint>

#include "RecordLayer.h"
#include "SealProtocol.h"
#include "platform/Crypto.h"

namespace tarvex::sealnet {

class SealHandshake {
public:
    enum class Role { kClient, kServer };
    enum class Status { kRunning, kDone, kFailed };

    // The pre-shared key is copied; keyId is its identifier (SealKey.h).
    SealHandshake(Role role, const uint8_t key[protocol::kKeySize], uint32_t keyId);
    ~SealHandshake();
    SealHandshake(const SealHandshake&) = delete;
    SealHandshake& operator=(const SealHandshake&) = delete;

    // Server: makes the key share and the ServerHello to send. Client: nothing to do yet.
    Status Start();
    // Takes bytes that arrived from the peer; returns how many belonged to the handshake.
    size_t Feed(const uint8_t* data, size_t size);
    // The peer closed the connection (or it broke) while the handshake was under way.
    void PeerClosed();
    // Ends a running handshake from outside (a deadline, the server closing) with this error.
    void Fail(int32_t error, bool tellPeer);

    Status status() const { return m_status; }
    int32_t error() const { return m_error; }
    // How many more bytes the current message needs (0 when not waiting for the peer).
    size_t BytesWanted() const;

    // Bytes to send, in order; Consumed(n) drops the first n of them once they went out.
    const uint8_t* Output() const { return m_output + m_outputSent; }
    size_t OutputSize() const { return m_outputSize - m_outputSent; }
    void Consumed(size_t count);

    // After kDone: the keys of the two directions as seen from this side.
    const DirectionKeys& SendKeys() const { return m_sendKeys; }
    const DirectionKeys& ReceiveKeys() const { return m_receiveKeys; }

private:
    enum class Step { kStart, kAwaitServerHello, kAwaitClientHello, kAwaitServerFinished, kEnded };

    size_t ExpectedSize() const;
    // Checks one byte of a message as it arrives; 0, or the error it shows.
    int32_t CheckByte(size_t position, uint8_t byte) const;
    void OnMessage();
    void OnServerHello();
    void OnClientHello();
    void OnServerFinished();
    void Finish();
    void FailWith(int32_t error, bool tellPeer);
    void Queue(const uint8_t* data, size_t size);
    // Derives the pseudo-random key from the ECDH secret and the pre-shared key.
    bool DeriveSecret(const uint8_t peerShare[protocol::kShareSize]);
    bool Expand(const char* label, const uint8_t* transcriptHash, uint8_t* out, size_t size);
    bool TranscriptHash(size_t clientHelloBytes, uint8_t out[platform::crypto::kSha256Size]);
    bool DeriveRecordKeys();

    Role m_role;
    Step m_step = Step::kStart;
    Status m_status = Status::kRunning;
    int32_t m_error = 0;
    uint8_t m_key[protocol::kKeySize];
    uint32_t m_keyId;
    platform::crypto::EcdhP256 m_ephemeral;
    uint8_t m_prk[platform::crypto::kSha256Size] = {};

    // The transcript: both hellos as they went over the wire.
    uint8_t m_serverHello[protocol::kServerHelloSize] = {};
    uint8_t m_clientHello[protocol::kClientHelloSize] = {};

    // The message being received.
    uint8_t m_in[protocol::kClientHelloSize] = {};
    size_t m_inSize = 0;
    bool m_inAlert = false;

    // What to send (at most a ClientHello, or a ServerFinished, and an alert).
    uint8_t m_output[protocol::kClientHelloSize + protocol::kRecordHeaderSize] = {};
    size_t m_outputSize = 0;
    size_t m_outputSent = 0;

    DirectionKeys m_sendKeys = {};
    DirectionKeys m_receiveKeys = {};
};

} // namespace tarvex::sealnet
