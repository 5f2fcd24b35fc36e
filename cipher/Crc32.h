#pragma once
// CRC-32 as published (ISO-HDLC, IEEE 802.3): reflected polynomial 0xEDB88320, register preset to
// 0xFFFFFFFF, final value complemented. The key identifier is this CRC of the key bytes.
#include <cstddef>
#include <cstdint>

namespace tarvex::cipher {

uint32_t Crc32(const uint8_t* data, size_t size);

} // namespace tarvex::cipher
