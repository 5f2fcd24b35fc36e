#pragma once
// HKDF with HMAC-SHA256 (RFC 5869), built on the platform's HMAC.
#include <cstddef>
#include <cstdint>

#include "platform/Crypto.h"

namespace tarvex::sealnet {

// PRK = HMAC(salt, ikm).
bool HkdfExtract(const void* salt, size_t saltSize, const void* ikm, size_t ikmSize,
                 uint8_t prk[platform::crypto::kSha256Size]);

// The first size bytes (at most 255 * 32) of T(1) | T(2) | ..., where
// T(i) = HMAC(prk, T(i-1) | info pieces | i). The info is handed over in pieces.
bool HkdfExpand(const uint8_t prk[platform::crypto::kSha256Size],
                const platform::crypto::ByteRange* info, size_t infoCount, uint8_t* out,
                size_t size);

} // namespace tarvex::sealnet
