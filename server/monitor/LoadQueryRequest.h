#pragma once
// The load-query wire format: an 8-byte request, answered by a 4-byte length and that many bytes
// of report text. Every number is 32-bit little-endian.
#include <array>
#include <cstddef>
#include <cstdint>

struct LoadQueryRequest {
    uint32_t ThresholdPercent; // load threshold in percent, passed to every sample
    uint32_t KillFlag;         // 0: report only; any other value: terminate every reported process
};

constexpr size_t kLoadQueryRequestSize = 8;

inline uint32_t ReadLittleEndian32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline LoadQueryRequest
DecodeLoadQueryRequest(const unsigned char (&bytes)[kLoadQueryRequestSize]) {
    return LoadQueryRequest{ReadLittleEndian32(bytes), ReadLittleEndian32(bytes + 4)};
}

// The reply's length field.
inline std::array<unsigned char, 4> EncodeReplyLength(uint32_t length) {
    return {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
            static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
}
