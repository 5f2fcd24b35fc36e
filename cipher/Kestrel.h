#pragma once
// The cipher library's seven exported functions. The transport plug-in binds them by these names
// at run time; the typedefs below are what it binds them as.
#include <cstdint>

extern "C" {

// One RC4 keystream; opaque to callers, made by RC4Create and ended by RC4Close.
struct RC4Stream;

// A new stream keyed with the installed key; null when no key is installed or memory ran out.
RC4Stream* RC4Create(void);
// Wipes and frees the stream; null is ignored.
void RC4Close(RC4Stream* stream);
// Makes a new random key of size bytes (above 256 taken as 256), installs it and writes the key file.
void RC4GenerateKey(uint32_t size);
// 1 and the key identifier (CRC-32 of the key) stored through keyId unless null; 0 without a key.
int32_t RC4GetKeyID(uint32_t* keyId);
// destination[k] = source[k] XOR keystream, for k < length. destination may equal source.
void RC4Perform(RC4Stream* stream, uint8_t* destination, const uint8_t* source, uint32_t length);
// buffer[k] ^= keystream, for k < length.
void RC4PerformInplace(RC4Stream* stream, uint8_t* buffer, uint32_t length);
// value XOR the next keystream byte.
uint8_t RC4ProcessByte(RC4Stream* stream, uint8_t value);

typedef RC4Stream* (*PFN_RC4Create)(void);
typedef void (*PFN_RC4Close)(RC4Stream*);
typedef void (*PFN_RC4GenerateKey)(uint32_t);
typedef int32_t (*PFN_RC4GetKeyID)(uint32_t*);
typedef void (*PFN_RC4Perform)(RC4Stream*, uint8_t*, const uint8_t*, uint32_t);
typedef void (*PFN_RC4PerformInplace)(RC4Stream*, uint8_t*, uint32_t);
typedef uint8_t (*PFN_RC4ProcessByte)(RC4Stream*, uint8_t);
}

// The library's file name without extension; the key file "kestrel.key" sits beside it.
#define KESTREL_LIBRARY_BASENAME "kestrel"
#define KESTREL_KEY_FILE_NAME "kestrel.key"
