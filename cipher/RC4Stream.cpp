#include "RC4Stream.h"

#include "SecureWipe.h"

namespace tarvex::cipher {

namespace {

// One keystream step. The caller keeps i and j in locals and the permutation behind a local
// pointer, so that after inlining they live in registers for a whole buffer; byte-wide arithmetic
// gives the "mod 256" for free.
inline uint8_t NextKeyByte(uint8_t* s, uint8_t& i, uint8_t& j) {
    i = static_cast<uint8_t>(i + 1);
    uint8_t a = s[i];
    j = static_cast<uint8_t>(j + a);
    uint8_t b = s[j];
    s[i] = b;
    s[j] = a;
    return s[static_cast<uint8_t>(a + b)];
}

} // namespace

void Rc4Schedule(RC4Stream& stream, const uint8_t* key, size_t keyLength) {
    uint8_t* s = stream.state;
    for (int n = 0; n < 256; ++n) {
        s[n] = static_cast<uint8_t>(n);
    }
    uint8_t j = 0;
    size_t k = 0;
    for (int n = 0; n < 256; ++n) {
        uint8_t a = s[n];
        j = static_cast<uint8_t>(j + a + key[k]);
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
    uint8_t* s = stream.state;
    uint8_t i = stream.i;
    uint8_t j = stream.j;
    // Eight bytes per round: the swaps form one dependency chain, and unrolling lets the loads of
    // the data and the stores of the result overlap it.
    while (length >= 8) {
        destination[0] = source[0] ^ NextKeyByte(s, i, j);
        destination[1] = source[1] ^ NextKeyByte(s, i, j);
        destination[2] = source[2] ^ NextKeyByte(s, i, j);
        destination[3] = source[3] ^ NextKeyByte(s, i, j);
        destination[4] = source[4] ^ NextKeyByte(s, i, j);
        destination[5] = source[5] ^ NextKeyByte(s, i, j);
        destination[6] = source[6] ^ NextKeyByte(s, i, j);
        destination[7] = source[7] ^ NextKeyByte(s, i, j);
        destination += 8;
        source += 8;
        length -= 8;
    }
    while (length > 0) {
        *destination++ = *source++ ^ NextKeyByte(s, i, j);
        --length;
    }
    stream.i = i;
    stream.j = j;
}

uint8_t Rc4ProcessByte(RC4Stream& stream, uint8_t value) {
    return value ^ NextKeyByte(stream.state, stream.i, stream.j);
}

void Rc4Wipe(RC4Stream& stream) {
    SecureWipe(&stream, sizeof stream);
}

} // namespace tarvex::cipher
