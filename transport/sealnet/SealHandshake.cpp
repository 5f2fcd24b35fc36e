/*
 * Runs either side of the key handshake as a state machine without any socket calls. The server
 * speaks first with a nonce and a key share; the client answers with its key identifier, nonce,
 * share and a proof; the server checks that and replies with its own proof. Feed gathers one
 * message at a time in m_in and OnMessage passes it to the handler of the current step, which
 * queues the answer. Both hellos are kept, because the proofs and the record keys are computed
 * over them. Finish or FailWith ends the run, after which no more bytes are taken.
 */
#include "SealHandshake.h"

#include <cstring>

#include "Hkdf.h"
#include "SealErrors.h"
#include "platform/SecureRandom.h"

namespace tarvex::sealnet {

using platform::crypto::ByteRange;
using platform::crypto::kSha256Size;
namespace p = protocol;

SealHandshake::SealHandshake(Role role, const uint8_t key[p::kKeySize], uint32_t keyId)
    : m_role(role), m_keyId(keyId) {
    std::memcpy(m_key, key, sizeof m_key);
}

SealHandshake::~SealHandshake() {
    platform::crypto::Wipe(m_key, sizeof m_key);
    platform::crypto::Wipe(m_prk, sizeof m_prk);
    platform::crypto::Wipe(&m_sendKeys, sizeof m_sendKeys);
    platform::crypto::Wipe(&m_receiveKeys, sizeof m_receiveKeys);
}

SealHandshake::Status SealHandshake::Start() {
    // A second call changes nothing; it must not replace a nonce and share already queued.
    if (m_step != Step::kStart) {
        return m_status;
    }
    if (m_role == Role::kClient) {
        m_step = Step::kAwaitServerHello;
        return m_status;
    }
    uint8_t* hello = m_serverHello;
    std::memcpy(hello, p::kMagic, 4);
    hello[4] = p::kVersion;
    hello[5] = p::kTypeServerHello;
    // The nonce sits at offset 6 and the share right behind it. On failure nothing has been queued
    // yet, so the peer gets no byte.
    if (!platform::FillSecureRandom(hello + 6, p::kNonceSize) || !m_ephemeral.Generate() ||
        !m_ephemeral.PublicKey(hello + 6 + p::kNonceSize)) {
        FailWith(kSealCryptoFailed, false);
        return m_status;
    }
    Queue(hello, p::kServerHelloSize);
    m_step = Step::kAwaitClientHello;
    return m_status;
}

size_t SealHandshake::ExpectedSize() const {
    // An alert may come in place of any message, so its 3 bytes override the size that the step
    // expects.
    if (m_inAlert) {
        return p::kRecordHeaderSize;
    }
    switch (m_step) {
    case Step::kAwaitServerHello:
        return p::kServerHelloSize;
    case Step::kAwaitClientHello:
        return p::kClientHelloSize;
    case Step::kAwaitServerFinished:
        return p::kServerFinishedSize;
    default:
        return 0;
    }
}

size_t SealHandshake::BytesWanted() const {
    if (m_status != Status::kRunning) {
        return 0;
    }
    size_t expected = ExpectedSize();
    // With 1 byte of an alert in, this gives 3 - 1 = 2. It never asks beyond the current message,
    // so data behind the handshake is not requested.
    return expected > m_inSize ? expected - m_inSize : 0;
}

// Returns 0 for a byte that may stand at this position, else the error. Nonces, shares and proofs
// can hold any value, so their positions pass here and are judged by the handlers.
int32_t SealHandshake::CheckByte(size_t position, uint8_t byte) const {
    if (m_step == Step::kAwaitServerFinished) {
        return position == 0 && byte != p::kTypeServerFinished ? kSealUnexpected : 0;
    }
    // The hellos: magic, version, then the type that this side expects.
    if (position < 4) {
        return byte == p::kMagic[position] ? 0 : kSealNotSealnet;
    }
    if (position == 4) {
        return byte == p::kVersion ? 0 : kSealNotSealnet;
    }
    if (position == 5) {
        uint8_t expected =
            m_step == Step::kAwaitServerHello ? p::kTypeServerHello : p::kTypeClientHello;
        // A hello of this side's own type, for instance one sent back to it, ends here as
        // unexpected.
        return byte == expected ? 0 : kSealUnexpected;
    }
    return 0;
}

// Returns how many bytes were used, including one that was refused. It stops as soon as the
// handshake ends, so bytes behind the last message stay with the caller.
size_t SealHandshake::Feed(const uint8_t* data, size_t size) {
    size_t used = 0;
    while (used < size && m_status == Status::kRunning && BytesWanted() > 0) {
        uint8_t byte = data[used++];
        // Only the first byte of a message can start an alert; later on the same value is ordinary
        // data.
        if (m_inSize == 0 && byte == p::kRecordAlert) {
            m_inAlert = true;
        }
        if (!m_inAlert) {
            // Checked as they come, so that a stranger is turned away at its first wrong byte
            // instead of when a whole message's worth has arrived.
            if (int32_t error = CheckByte(m_inSize, byte)) {
                FailWith(error, true);
                break;
            }
        }
        m_in[m_inSize++] = byte;
        if (BytesWanted() == 0) {
            OnMessage();
        }
    }
    return used;
}

void SealHandshake::OnMessage() {
    if (m_inAlert) {
        // An alert is never answered with another alert.
        FailWith(ErrorFromAlert(static_cast<uint16_t>((m_in[1] << 8) | m_in[2])), false);
        return;
    }
    switch (m_step) {
    case Step::kAwaitServerHello:
        OnServerHello();
        break;
    case Step::kAwaitClientHello:
        OnClientHello();
        break;
    case Step::kAwaitServerFinished:
        OnServerFinished();
        break;
    default:
        break;
    }
    // The next message is gathered from the start of m_in, so handlers must copy whatever they
    // need later.
    m_inSize = 0;
}

void SealHandshake::PeerClosed() {
    if (m_status == Status::kRunning) {
        // With nothing of a message in, the peer left between messages; with even one byte, the
        // message was cut short.
        FailWith(m_inSize == 0 ? kSealClosedInHandshake : kSealTruncated, false);
    }
}

void SealHandshake::Fail(int32_t error, bool tellPeer) {
    if (m_status == Status::kRunning) {
        FailWith(error, tellPeer);
    }
}

// Ends the run with the error. Output queued earlier is kept, and an alert goes behind it.
// Handlers must return right after calling this, since the step and m_prk are gone.
void SealHandshake::FailWith(int32_t error, bool tellPeer) {
    m_status = Status::kFailed;
    m_error = error;
    m_step = Step::kEnded;
    platform::crypto::Wipe(m_prk, sizeof m_prk);
    if (tellPeer) {
        uint8_t alert[p::kRecordHeaderSize];
        WriteAlert(error, alert);
        Queue(alert, sizeof alert);
    }
}

void SealHandshake::Queue(const uint8_t* data, size_t size) {
    // Bytes already sent are dropped to make room: with 10 of 30 sent, the other 20 move to the
    // front. A pointer taken from Output before this call no longer points at the right bytes.
    if (m_outputSent > 0) {
        std::memmove(m_output, m_output + m_outputSent, m_outputSize - m_outputSent);
        m_outputSize -= m_outputSent;
        m_outputSent = 0;
    }
    // A message that does not fit is left out whole, never cut.
    if (m_outputSize + size <= sizeof m_output) {
        std::memcpy(m_output + m_outputSize, data, size);
        m_outputSize += size;
    }
}

void SealHandshake::Consumed(size_t count) {
    // Capped at what is queued, so m_outputSent cannot pass m_outputSize.
    m_outputSent += count < OutputSize() ? count : OutputSize();
    if (m_outputSent == m_outputSize) {
        m_outputSent = m_outputSize = 0;
    }
}

// Fills m_prk, which Expand reads, so it must run before any proof or key is made. It needs the
// own key pair: the server makes it in Start, the client in OnServerHello.
bool SealHandshake::DeriveSecret(const uint8_t peerShare[p::kShareSize]) {
    uint8_t secret[platform::crypto::EcdhP256::kSecretSize];
    if (!m_ephemeral.DeriveSecret(peerShare, secret)) {
        return false;
    }
    // Both the ECDH secret and the pre-shared key go into every key: an attacker needs both.
    bool ok = HkdfExtract(m_key, sizeof m_key, secret, sizeof secret, m_prk);
    platform::crypto::Wipe(secret, sizeof secret);
    return ok;
}

bool SealHandshake::Expand(const char* label, const uint8_t* transcriptHash, uint8_t* out,
                           size_t size) {
    // The label keeps values from the same transcript apart, such as the client's key and the
    // server's. Its closing zero byte is not included.
    ByteRange info[] = {{label, std::strlen(label)}, {transcriptHash, kSha256Size}};
    return HkdfExpand(m_prk, info, 2, out, size);
}

// The client's proof covers its hello only up to the proof itself, which cannot cover its own
// bytes. The server's proof and the record keys cover the whole hello.
bool SealHandshake::TranscriptHash(size_t clientHelloBytes, uint8_t out[kSha256Size]) {
    ByteRange pieces[] = {{m_serverHello, sizeof m_serverHello}, {m_clientHello, clientHelloBytes}};
    return platform::crypto::Sha256(pieces, 2, out);
}

bool SealHandshake::DeriveRecordKeys() {
    uint8_t transcript[kSha256Size];
    DirectionKeys client;
    DirectionKeys server;
    bool ok = TranscriptHash(p::kClientHelloSize, transcript) &&
              Expand(p::kLabelClientKey, transcript, client.key, sizeof client.key) &&
              Expand(p::kLabelClientIv, transcript, client.iv, sizeof client.iv) &&
              Expand(p::kLabelServerKey, transcript, server.key, sizeof server.key) &&
              Expand(p::kLabelServerIv, transcript, server.iv, sizeof server.iv);
    if (ok) {
        // Both ends compute the same two sets and pick by role: the client set is what the client
        // sends with and the server receives with.
        m_sendKeys = m_role == Role::kClient ? client : server;
        m_receiveKeys = m_role == Role::kClient ? server : client;
    }
    platform::crypto::Wipe(&client, sizeof client);
    platform::crypto::Wipe(&server, sizeof server);
    return ok;
}

// Client: the server's nonce and share arrived. Answer with our own and the proof of the key.
void SealHandshake::OnServerHello() {
    // Kept beyond this message, since the later transcript hashes read it again.
    std::memcpy(m_serverHello, m_in, p::kServerHelloSize);
    uint8_t* hello = m_clientHello;
    std::memcpy(hello, p::kMagic, 4);
    hello[4] = p::kVersion;
    hello[5] = p::kTypeClientHello;
    // The identifier travels big-endian: 0x01020304 goes out as 01 02 03 04.
    hello[6] = static_cast<uint8_t>(m_keyId >> 24);
    hello[7] = static_cast<uint8_t>(m_keyId >> 16);
    hello[8] = static_cast<uint8_t>(m_keyId >> 8);
    hello[9] = static_cast<uint8_t>(m_keyId);
    if (!platform::FillSecureRandom(hello + 10, p::kNonceSize) || !m_ephemeral.Generate() ||
        !m_ephemeral.PublicKey(hello + 10 + p::kNonceSize)) {
        FailWith(kSealCryptoFailed, false);
        return;
    }
    if (!DeriveSecret(m_serverHello + 6 + p::kNonceSize)) {
        FailWith(kSealBadShare, true);
        return;
    }
    uint8_t transcript[kSha256Size];
    // Every field before the proof must be in place by now, because this hash covers them.
    if (!TranscriptHash(p::kClientHelloProofOffset, transcript) ||
        !Expand(p::kLabelClientProof, transcript, hello + p::kClientHelloProofOffset,
                p::kProofSize)) {
        FailWith(kSealCryptoFailed, false);
        return;
    }
    Queue(hello, p::kClientHelloSize);
    m_step = Step::kAwaitServerFinished;
}

// Server: the client's hello. Nothing of the connection goes further unless its proof holds.
void SealHandshake::OnClientHello() {
    std::memcpy(m_clientHello, m_in, p::kClientHelloSize);
    const uint8_t* hello = m_clientHello;
    uint32_t keyId = (uint32_t(hello[6]) << 24) | (uint32_t(hello[7]) << 16) |
                     (uint32_t(hello[8]) << 8) | uint32_t(hello[9]);
    // Compared before any curve arithmetic, and it lets the client tell a different key from a
    // failed proof.
    if (keyId != m_keyId) {
        FailWith(kSealWrongKey, true);
        return;
    }
    if (!DeriveSecret(hello + 10 + p::kNonceSize)) {
        FailWith(kSealBadShare, true);
        return;
    }
    uint8_t transcript[kSha256Size];
    uint8_t expected[p::kProofSize];
    if (!TranscriptHash(p::kClientHelloProofOffset, transcript) ||
        !Expand(p::kLabelClientProof, transcript, expected, sizeof expected)) {
        FailWith(kSealCryptoFailed, false);
        return;
    }
    // The comparison takes the same time wherever the bytes differ, so timing does not reveal how
    // much of a guessed proof was right.
    if (!platform::crypto::ConstantTimeEqual(expected, hello + p::kClientHelloProofOffset,
                                             p::kProofSize)) {
        FailWith(kSealProofFailed, true);
        return;
    }
    uint8_t finished[p::kServerFinishedSize];
    finished[0] = p::kTypeServerFinished;
    // The buffer is reused for a new hash that now takes in the client's proof too.
    if (!TranscriptHash(p::kClientHelloSize, transcript) ||
        !Expand(p::kLabelServerProof, transcript, finished + 1, p::kProofSize) ||
        !DeriveRecordKeys()) {
        FailWith(kSealCryptoFailed, false);
        return;
    }
    // The status becomes kDone with this message still queued; the handshake counts as finished
    // only once it has gone out.
    Queue(finished, sizeof finished);
    Finish();
}

// Client: the server's proof.
void SealHandshake::OnServerFinished() {
    uint8_t transcript[kSha256Size];
    uint8_t expected[p::kProofSize];
    if (!TranscriptHash(p::kClientHelloSize, transcript) ||
        !Expand(p::kLabelServerProof, transcript, expected, sizeof expected)) {
        FailWith(kSealCryptoFailed, false);
        return;
    }
    // The first byte is the message type, which CheckByte has already checked; the proof follows
    // it.
    if (!platform::crypto::ConstantTimeEqual(expected, m_in + 1, p::kProofSize)) {
        FailWith(kSealProofFailed, true);
        return;
    }
    if (!DeriveRecordKeys()) {
        FailWith(kSealCryptoFailed, false);
        return;
    }
    Finish();
}

// Must come after DeriveRecordKeys, which still needs m_prk. The record keys stay until the object
// is destroyed.
void SealHandshake::Finish() {
    m_status = Status::kDone;
    m_step = Step::kEnded;
    platform::crypto::Wipe(m_prk, sizeof m_prk);
}

} // namespace tarvex::sealnet
