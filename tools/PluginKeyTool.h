#pragma once
// The key of a transport plug-in that keeps one of its own (Sealnet), for admins: make a new key
// and read its identifier through the plug-in's key exports. The plug-in keeps the key file beside
// itself; the admin copies that file to the other end's Network directory.
//
// Not thread-safe; the plug-in stays loaded for the object's life.
#include <cstdint>
#include <string>

#include "SealnetKeyApi.h"
#include "platform/DynamicLibrary.h"

class CPluginKeyTool {
public:
    enum class LoadResult { kLoaded, kNoOwnKey, kFailed };
    // Loads the plug-in from exactly this path. kNoOwnKey: a plug-in without key exports (Velnet,
    // whose key is the cipher library's); kFailed with the reason in Error().
    LoadResult Load(const std::string& pluginPath);
    bool GenerateKey();
    // False when no key file (or no valid one) lies beside the plug-in.
    bool KeyId(uint32_t& keyId);
    // The key file beside the plug-in.
    std::string KeyFilePath() const;
    const std::string& Error() const { return m_error; }

private:
    tarvex::platform::DynamicLibrary m_library;
    PFN_SealnetGenerateKey m_generate = nullptr;
    PFN_SealnetGetKeyID m_keyId = nullptr;
    std::string m_path;
    std::string m_error;
};
