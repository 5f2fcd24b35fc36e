#pragma once
// The record layer of one direction: AES-256-GCM with a key of its own and a nonce made from the
// direction's IV and the record's sequence number, so that no nonce repeats under a key and a
// record cannot be dropped, replayed or moved without the next tag failing. The 3-byte header is
// the additional data.
//
// Threads: one object per direction, used by one thread at a time.
#include <cstddef>
#include <cstdint>

#include "SealProtocol.h"
#include "platform/Crypto.h"

namespace tarvex::sealnet {

struct DirectionKeys {
    uint8_t key[platform::crypto::Aes256Gcm::kKeySize];
    uint8_t iv[protocol::kIvSize];
};

class RecordSealer {
public:
    bool SetKeys(const DirectionKeys& keys);
    // Seals 1 to kMaxRecordPlain bytes into out (room for size + header + tag); the record's size,
    // or 0 with the error in error() on failure.
    size_t Seal(const void* plain, size_t size, uint8_t* out);
    int32_t error() const { return m_error; }

private:
    platform::crypto::Aes256Gcm m_gcm;
    uint8_t m_iv[protocol::kIvSize] = {};
    uint64_t m_sequence = 0;
    int32_t m_error = 0;
};

class RecordOpener {
public:
    bool SetKeys(const DirectionKeys& keys);
    // Reads a record header: 0 and the bytes that follow it (sealed bytes and tag) for a data
    // record; otherwise the error it stands for (an alert's reason, a length out of bounds, an
    // unknown type).
    int32_t ReadHeader(const uint8_t header[protocol::kRecordHeaderSize], size_t& bodySize) const;
    // Opens the body of the data record behind header into out, which has room for its
    // bodySize - tag plain bytes and is either body itself (opened in place) or does not overlap
    // it. 0, or the error; on an error out holds zeros, never bytes that failed the check.
    int32_t Open(const uint8_t header[protocol::kRecordHeaderSize], const uint8_t* body,
                 size_t bodySize, uint8_t* out);

private:
    platform::crypto::Aes256Gcm m_gcm;
    uint8_t m_iv[protocol::kIvSize] = {};
    uint64_t m_sequence = 0;
};

// Writes an alert record for the error into out (3 bytes).
void WriteAlert(int32_t error, uint8_t out[protocol::kRecordHeaderSize]);

} // namespace tarvex::sealnet
