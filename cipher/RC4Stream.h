#pragma once
// One RC4 keystream (the object behind the exported RC4Stream handle): the 256-byte permutation and
// the two indexes. It holds no copy of the key, so a later key change cannot touch it.
#include "Kestrel.h"

#include <cstddef>
#include <cstdint>

struct RC4Stream {
    uint8_t state[256];
    uint8_t i;
    uint8_t j;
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
