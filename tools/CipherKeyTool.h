#pragma once
// The cipher library's key, for admins: make a new key (as the server page's "(re)Generate" button
// does, 16 bytes) and read the key identifier. The library keeps its key file "kestrel.key" beside
// itself; the admin copies that file to the client's Network directory.
//
// Not thread-safe; the library stays loaded for the object's life.
#include <cstdint>
#include <string>

#include "Kestrel.h"
#include "platform/DynamicLibrary.h"

class CCipherKeyTool {
public:
    // Loads the cipher library from exactly this path; false with the reason in Error().
    bool Load(const std::string& libraryPath);
    bool GenerateKey(uint32_t size);
    // False when no key is installed.
    bool KeyId(uint32_t& keyId);
    const std::string& Error() const { return m_error; }

private:
    tarvex::platform::DynamicLibrary m_library;
    PFN_RC4GenerateKey m_generate = nullptr;
    PFN_RC4GetKeyID m_keyId = nullptr;
    std::string m_error;
};
