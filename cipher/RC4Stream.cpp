#include "RC4Stream.h"

#include "SecureWipe.h"

#include <cstring>

namespace tarvex::cipher {

namespace {

// One keystream step. The caller keeps i and j in locals and the permutation behind a local
// pointer, so that after inlining they live in registers for a whole buffer.
//
// The speed of RC4 is set by the chain from one j to the next. j is therefore kept unmasked (it
// only ever grows, and 256 divides 2^32, so its low byte is still "j mod 256"): the chain is one
// add per byte, and the masking feeds only the addresses. Masking j after each add put a
// zero-extension on that chain too and cost about a third of the throughput on AMD EPYC. The
// entries are 32 bits wide because byte loads and stores into the permutation, mixed with the
// 32-bit index arithmetic, ran slower there as well.
inline uint32_t NextKeyByte(uint32_t* s, uint32_t& i, uint32_t& j) {
    i = (i + 1) & 0xFF;
    uint32_t a = s[i];
    j += a;
    uint32_t b = s[j & 0xFF];
    s[i] = b;
    s[j & 0xFF] = a;
    return s[(a + b) & 0xFF];
}

} // namespace

void Rc4Schedule(RC4Stream& stream, const uint8_t* key, size_t keyLength) {
    uint32_t* s = stream.state;
    for (uint32_t n = 0; n < 256; ++n) {
        s[n] = n;
    }
    uint32_t j = 0;
    size_t k = 0;
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t a = s[n];
        j = (j + a + key[k]) & 0xFF;
        s[n] = s[j];
        s[j] = a;
        if (++k == keyLength) {
            k = 0;
        }
    }
    stream.i = 0;
    stream.j = 0;
}

void Rc4Process(RC4Stream& stream, uint8_t* destination, const uint8_t* source, uint32_t length) {
    uint32_t* s = stream.state;
    uint32_t i = stream.i;
    uint32_t j = stream.j;
    // Eight bytes per round: eight keystream bytes gathered into one word, then one 8-byte load,
    // XOR and store, so that the data traffic stays off the swaps' dependency chain. The source
    // word is read before the destination word is written, so destination may equal source.
    while (length >= 8) {
        uint64_t keystream = 0;
        for (unsigned shift = 0; shift < 64; shift += 8) {
            keystream |= static_cast<uint64_t>(NextKeyByte(s, i, j)) << shift;
        }
        uint64_t word;
        std::memcpy(&word, source, sizeof word);
        word ^= keystream;
        std::memcpy(destination, &word, sizeof word);
        destination += 8;
        source += 8;
        length -= 8;
    }
    while (length > 0) {
        *destination++ = static_cast<uint8_t>(*source++ ^ NextKeyByte(s, i, j));
        --length;
    }
    stream.i = i;
    stream.j = j & 0xFF;
}

uint8_t Rc4ProcessByte(RC4Stream& stream, uint8_t value) {
    uint32_t j = stream.j;
    uint8_t out = static_cast<uint8_t>(value ^ NextKeyByte(stream.state, stream.i, j));
    stream.j = j & 0xFF;
    return out;
}

void Rc4Wipe(RC4Stream& stream) {
    SecureWipe(&stream, sizeof stream);
}

} // namespace tarvex::cipher
