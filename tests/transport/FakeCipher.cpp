// A stand-in for the cipher library, built as a real module, for the transport's tests: a fixed
// key identifier, a simple position-dependent keystream, and a log of the calls that the tests
// read back through extra exports. Built twice: complete, and without RC4ProcessByte.
#include <atomic>
#include <cstdint>
#include <new>

#include "Kestrel.h"

struct RC4Stream {
    uint32_t position;
};

namespace {
constexpr int kLogSize = 64;
std::atomic<int> g_performCount{0};
std::atomic<uint32_t> g_performLengths[kLogSize];
std::atomic<int> g_inplaceCount{0};
std::atomic<int> g_liveStreams{0};

uint8_t NextKeyByte(RC4Stream* stream) { return static_cast<uint8_t>(0xA5 + 7 * stream->position++); }
} // namespace

extern "C" {

RC4Stream* RC4Create(void) {
    RC4Stream* stream = new (std::nothrow) RC4Stream{0};
    if (stream) {
        ++g_liveStreams;
    }
    return stream;
}

void RC4Close(RC4Stream* stream) {
    if (stream) {
        --g_liveStreams;
        delete stream;
    }
}

void RC4GenerateKey(uint32_t) {}

int32_t RC4GetKeyID(uint32_t* keyId) {
#ifdef FAKE_CIPHER_WITHOUT_KEY
    // A library that never holds a key, not even after RC4GenerateKey (its key file cannot be
    // written, say).
    (void)keyId;
    return 0;
#endif
    if (keyId) {
        *keyId = 0xFA4EC1D0u;
    }
    return 1;
}

void RC4Perform(RC4Stream* stream, uint8_t* destination, const uint8_t* source, uint32_t length) {
    int index = g_performCount++;
    if (index < kLogSize) {
        g_performLengths[index] = length;
    }
    for (uint32_t k = 0; k < length; ++k) {
        destination[k] = source[k] ^ NextKeyByte(stream);
    }
}

void RC4PerformInplace(RC4Stream* stream, uint8_t* buffer, uint32_t length) {
    ++g_inplaceCount;
    for (uint32_t k = 0; k < length; ++k) {
        buffer[k] ^= NextKeyByte(stream);
    }
}

#ifndef FAKE_CIPHER_WITHOUT_PROCESS_BYTE
uint8_t RC4ProcessByte(RC4Stream* stream, uint8_t value) { return value ^ NextKeyByte(stream); }
#endif

// The log: lengths of the RC4Perform calls since the last reset (at most 64 kept).
int32_t FakeCipherPerformLengths(uint32_t* out, int32_t max) {
    int count = g_performCount.load();
    for (int i = 0; i < count && i < max && i < kLogSize; ++i) {
        out[i] = g_performLengths[i];
    }
    return count;
}
int32_t FakeCipherInplaceCalls(void) { return g_inplaceCount.load(); }
int32_t FakeCipherLiveStreams(void) { return g_liveStreams.load(); }
void FakeCipherResetLog(void) {
    g_performCount = 0;
    g_inplaceCount = 0;
}
}
