/*
 * Finds two functions of the cipher library by name at run time and calls them through stored
 * pointers, so Load must succeed before GenerateKey or KeyId is called.
 */
#include "CipherKeyTool.h"

bool CCipherKeyTool::Load(const std::string& libraryPath) {
    m_library = tarvex::platform::DynamicLibrary::LoadFromPath(libraryPath);
    if (!m_library.IsLoaded()) {
        m_error = "cannot load the cipher library " + libraryPath;
        return false;
    }
    m_generate = reinterpret_cast<PFN_RC4GenerateKey>(m_library.FindExport("RC4GenerateKey"));
    m_keyId = reinterpret_cast<PFN_RC4GetKeyID>(m_library.FindExport("RC4GetKeyID"));
    if (!m_generate || !m_keyId) {
        m_error = libraryPath + " is not the cipher library";
        m_library.Unload();
        return false;
    }
    return true;
}

bool CCipherKeyTool::GenerateKey(uint32_t size) {
    m_generate(size);
    uint32_t keyId = 0;
    // The generating call hands back no result here, so the key identifier is read afterwards; on
    // failure this message replaces KeyId's.
    if (!KeyId(keyId)) {
        m_error = "the cipher library could not make or store a key";
        return false;
    }
    return true;
}

bool CCipherKeyTool::KeyId(uint32_t& keyId) {
    if (m_keyId(&keyId) == 0) {
        m_error = "no key is installed";
        return false;
    }
    return true;
}
