#pragma once
// One RC4 keystream (the object behind the exported RC4Stream handle): the permutation of 0 to 255
// and the two indexes. It holds no copy of the key, so a later key change cannot touch it. The
// layout is private to the library (callers see an opaque handle): each entry of the permutation is
// a value 0 to 255 held in 32 bits, and i and j are 0 to 255 between calls.
#include "Kestrel.h"

#include <cstddef>
#include <cstdint>

struct RC4Stream {
    uint32_t state[256];
    uint32_t i;
    uint32_t j;
};

namespace tarvex::cipher {

// The key schedule: keyLength is 1 to 256, the key is used cyclically over the 256 rounds.
void Rc4Schedule(RC4Stream& stream, const uint8_t* key, size_t keyLength);
// destination[k] = source[k] XOR the next keystream byte, first to last; each source byte is read
// before its destination byte is written, so destination may equal source. Allocates nothing.
void Rc4Process(RC4Stream& stream, uint8_t* destination, const uint8_t* source, uint32_t length);
uint8_t Rc4ProcessByte(RC4Stream& stream, uint8_t value);
// Overwrites the permutation and the indexes with zeros.
void Rc4Wipe(RC4Stream& stream);

} // namespace tarvex::cipher
