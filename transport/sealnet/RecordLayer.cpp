#include "RecordLayer.h"

#include <cstring>

#include "SealErrors.h"

namespace tarvex::sealnet {

namespace {

// The record's nonce: the IV with the sequence number XORed into its last 8 bytes.
void MakeNonce(const uint8_t iv[protocol::kIvSize], uint64_t sequence,
               uint8_t nonce[protocol::kIvSize]) {
    std::memcpy(nonce, iv, protocol::kIvSize);
    for (int i = 0; i < 8; ++i) {
        // The lowest byte of the number meets the last byte of the nonce: sequence 1 changes only
        // the last byte, sequence 256 only the one before it.
        nonce[protocol::kIvSize - 1 - i] ^= static_cast<uint8_t>(sequence >> (8 * i));
    }
}

// The sequence number must never wrap: a repeated nonce would give the key away.
constexpr uint64_t kLastSequence = ~uint64_t(0) - 1;

} // namespace

bool RecordSealer::SetKeys(const DirectionKeys& keys) {
    std::memcpy(m_iv, keys.iv, sizeof m_iv);
    // Counting restarts at 0, so each call needs a fresh key and IV; setting the same pair again
    // would repeat nonces.
    m_sequence = 0;
    return m_gcm.SetKey(keys.key);
}

size_t RecordSealer::Seal(const void* plain, size_t size, uint8_t* out) {
    if (size == 0 || size > protocol::kMaxRecordPlain) {
        m_error = kSealRecordTooLong;
        return 0;
    }
    // The last number used is 2^64 - 2; the increment after it gives 2^64 - 1, which is refused
    // here before it could wrap to 0.
    if (m_sequence > kLastSequence) {
        m_error = kSealSequenceExhausted;
        return 0;
    }
    // The header is complete before sealing because the tag covers it. The length is big-endian
    // and counts plain bytes only, without the tag: 0x012C goes out as 01 2C.
    out[0] = protocol::kRecordData;
    out[1] = static_cast<uint8_t>(size >> 8);
    out[2] = static_cast<uint8_t>(size);
    uint8_t nonce[protocol::kIvSize];
    MakeNonce(m_iv, m_sequence, nonce);
    uint8_t* body = out + protocol::kRecordHeaderSize;
    if (!m_gcm.Seal(nonce, out, protocol::kRecordHeaderSize, plain, size, body, body + size)) {
        m_error = kSealCryptoFailed;
        return 0;
    }
    ++m_sequence;
    return protocol::kRecordHeaderSize + size + protocol::kTagSize;
}

bool RecordOpener::SetKeys(const DirectionKeys& keys) {
    std::memcpy(m_iv, keys.iv, sizeof m_iv);
    m_sequence = 0;
    return m_gcm.SetKey(keys.key);
}

int32_t RecordOpener::ReadHeader(const uint8_t header[protocol::kRecordHeaderSize],
                                 size_t& bodySize) const {
    uint16_t field = static_cast<uint16_t>((header[1] << 8) | header[2]);
    if (header[0] == protocol::kRecordAlert) {
        return ErrorFromAlert(field);
    }
    if (header[0] != protocol::kRecordData) {
        return kSealUnexpected;
    }
    if (field == 0) {
        return kSealUnexpected; // data records are never empty
    }
    if (field > protocol::kMaxRecordPlain) {
        return kSealRecordTooLong;
    }
    // The header's length leaves out the tag, so it is added here: a field of 5 means 5 sealed
    // bytes plus the tag.
    bodySize = field + protocol::kTagSize;
    return 0;
}

int32_t RecordOpener::Open(const uint8_t header[protocol::kRecordHeaderSize], const uint8_t* body,
                           size_t bodySize, uint8_t* out) {
    if (m_sequence > kLastSequence) {
        return kSealSequenceExhausted;
    }
    size_t size = bodySize - protocol::kTagSize;
    uint8_t nonce[protocol::kIvSize];
    MakeNonce(m_iv, m_sequence, nonce);
    if (!m_gcm.Open(nonce, header, protocol::kRecordHeaderSize, body, size, body + size, out)) {
        // The primitive may have written the forged record's bytes already: out may be the
        // caller's own buffer, so nothing of them stays there.
        std::memset(out, 0, size);
        return kSealAltered;
    }
    ++m_sequence;
    return 0;
}

void WriteAlert(int32_t error, uint8_t out[protocol::kRecordHeaderSize]) {
    // Only the sealed transport's own codes have a reason: 12003 becomes 3, while a socket code
    // such as 10060 becomes 0, which the receiver reads as kSealPeerAlert.
    int32_t reason = error > kSealErrorBase && error <= kSealErrorLast ? error - kSealErrorBase : 0;
    out[0] = protocol::kRecordAlert;
    out[1] = 0;
    out[2] = static_cast<uint8_t>(reason);
}

} // namespace tarvex::sealnet
