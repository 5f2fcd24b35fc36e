/*
 * Turns a shared secret into keys in two steps. HkdfExtract condenses salt and secret into one
 * 32-byte key, and HkdfExpand stretches that key into as many bytes as asked for, bound to the
 * info it is given. Neither keeps state between calls, and both report a failed HMAC as false.
 */
#include "Hkdf.h"

#include <cstring>
#include <vector>

namespace tarvex::sealnet {

using platform::crypto::ByteRange;
using platform::crypto::kSha256Size;

bool HkdfExtract(const void* salt, size_t saltSize, const void* ikm, size_t ikmSize,
                 uint8_t prk[kSha256Size]) {
    ByteRange piece{ikm, ikmSize};
    return platform::crypto::HmacSha256(salt, saltSize, &piece, 1, prk);
}

bool HkdfExpand(const uint8_t prk[kSha256Size], const ByteRange* info, size_t infoCount,
                uint8_t* out, size_t size) {
    // The block counter is a single byte that starts at 1, so 255 blocks are the most it can
    // number.
    if (size > 255 * kSha256Size) {
        return false;
    }
    std::vector<ByteRange> pieces;
    pieces.reserve(infoCount + 2);
    uint8_t block[kSha256Size];
    uint8_t counter = 0;
    size_t written = 0;
    bool ok = true;
    // For 40 bytes the loop runs twice: block 1 gives 32 bytes, block 2 the remaining 8. A size of
    // 0 writes nothing and succeeds.
    while (ok && written < size) {
        pieces.clear();
        // The first block has no predecessor, so only later ones begin with the block before.
        if (counter > 0) {
            pieces.push_back({block, kSha256Size});
        }
        pieces.insert(pieces.end(), info, info + infoCount);
        ++counter;
        pieces.push_back({&counter, 1});
        ok = platform::crypto::HmacSha256(prk, kSha256Size, pieces.data(), pieces.size(), block);
        size_t take = size - written < kSha256Size ? size - written : kSha256Size;
        if (ok) {
            std::memcpy(out + written, block, take);
            written += take;
        }
    }
    // The last block may hold key bytes that were not handed out, so it does not stay on the
    // stack.
    platform::crypto::Wipe(block, sizeof block);
    return ok;
}

} // namespace tarvex::sealnet
