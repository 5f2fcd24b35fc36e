/*
 * Loads a plug-in and manages its key through two functions that the plug-in exports. GenerateKey
 * and KeyId call the stored pointers unchecked, so they may be used only after Load returned
 * kLoaded.
 */
#include "PluginKeyTool.h"

CPluginKeyTool::LoadResult CPluginKeyTool::Load(const std::string& pluginPath) {
    m_path = pluginPath;
    m_library = tarvex::platform::DynamicLibrary::LoadFromPath(pluginPath);
    if (!m_library.IsLoaded()) {
        m_error = "cannot load the plug-in " + pluginPath;
        return LoadResult::kFailed;
    }
    m_generate =
        reinterpret_cast<PFN_SealnetGenerateKey>(m_library.FindExport(SEALNET_EXPORT_GENERATE_KEY));
    m_keyId =
        reinterpret_cast<PFN_SealnetGetKeyID>(m_library.FindExport(SEALNET_EXPORT_GET_KEY_ID));
    // A plug-in with only one of the two functions counts as having no key of its own. m_error is
    // not set here; the result alone tells.
    if (!m_generate || !m_keyId) {
        m_library.Unload();
        return LoadResult::kNoOwnKey;
    }
    return LoadResult::kLoaded;
}

bool CPluginKeyTool::GenerateKey() {
    if (m_generate() == 0) {
        m_error = "the plug-in could not make or store a key in " + KeyFilePath();
        return false;
    }
    return true;
}

bool CPluginKeyTool::KeyId(uint32_t& keyId) {
    if (m_keyId(&keyId) == 0) {
        m_error = "no key is installed (" + KeyFilePath() + " is missing or not a key)";
        return false;
    }
    return true;
}

std::string CPluginKeyTool::KeyFilePath() const {
    // Accepts both separators: "plugins/a.dll" keeps "plugins/" and gets the key file's name
    // appended. A bare file name gives the key file's name alone, relative to the current
    // directory.
    size_t slash = m_path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(SEALNET_KEY_FILE_NAME)
                                      : m_path.substr(0, slash + 1) + SEALNET_KEY_FILE_NAME;
}
