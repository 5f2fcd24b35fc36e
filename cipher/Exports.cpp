// The seven exported functions and the process's one key store behind them.
#include "Kestrel.h"
#include "KeyFilePath.h"
#include "KeyStore.h"
#include "LibraryHooks.h"
#include "RC4Stream.h"
#include "platform/ModulePath.h"

#include <new>

namespace tarvex::cipher {

namespace {

constinit CKeyStore g_keyStore;

// An address inside this library: its module is the library file itself, wherever the program
// that loaded it lives.
const char g_addressInLibrary = 0;

std::string KeyFilePath() {
    return KeyFilePathBeside(platform::ModuleFilePathOf(&g_addressInLibrary));
}

} // namespace

void OnLibraryLoad() {
    g_keyStore.Load(KeyFilePath());
}

void OnLibraryUnload() {
    g_keyStore.Clear();
}

} // namespace tarvex::cipher

using tarvex::cipher::g_keyStore;

extern "C" {

RC4Stream* RC4Create(void) {
    if (!g_keyStore.HasKey()) {
        return nullptr;
    }
    auto* stream = new (std::nothrow) RC4Stream;
    if (stream) {
        tarvex::cipher::Rc4Schedule(*stream, g_keyStore.KeyBytes(), g_keyStore.KeyLength());
    }
    return stream;
}

void RC4Close(RC4Stream* stream) {
    if (stream) {
        tarvex::cipher::Rc4Wipe(*stream);
        delete stream;
    }
}

void RC4GenerateKey(uint32_t size) {
    g_keyStore.Generate(size, tarvex::cipher::KeyFilePath());
}

int32_t RC4GetKeyID(uint32_t* keyId) {
    if (!g_keyStore.HasKey()) {
        return 0;
    }
    if (keyId) {
        *keyId = g_keyStore.KeyId();
    }
    return 1;
}

void RC4Perform(RC4Stream* stream, uint8_t* destination, const uint8_t* source, uint32_t length) {
    tarvex::cipher::Rc4Process(*stream, destination, source, length);
}

void RC4PerformInplace(RC4Stream* stream, uint8_t* buffer, uint32_t length) {
    tarvex::cipher::Rc4Process(*stream, buffer, buffer, length);
}

uint8_t RC4ProcessByte(RC4Stream* stream, uint8_t value) {
    return tarvex::cipher::Rc4ProcessByte(*stream, value);
}

} // extern "C"
