/*
 * Loads the settings and the pre-shared key from files found through the module's own path, starts
 * and stops the socket layer, and replaces or identifies the key on request.
 */
#include "SealnetModule.h"

#include "platform/ModulePath.h"
#include "platform/SocketLayer.h"

namespace tarvex::sealnet {

SealnetModule& SealnetModule::Instance() {
    static SealnetModule module;
    return module;
}

std::string SealnetModule::ModuleFilePath() {
    // Its address lies inside this module, which is what the path lookup needs.
    static const char marker = 0;
    return platform::ModuleFilePathOf(&marker);
}

int32_t SealnetModule::Initialize() {
    std::string path = ModuleFilePath();
    if (!path.empty()) {
        m_settings.Read(velnet::VelnetSettings::FilePathFor(path));
    }
    LoadKeyFile(KeyFilePathFor(path), m_key);
    return platform::StartSocketLayer() ? 1 : 0;
}

int32_t SealnetModule::Finalize() {
    m_key.Clear();
    return platform::StopSocketLayer();
}

bool SealnetModule::GenerateKey() {
    return GenerateKeyFile(KeyFilePathFor(ModuleFilePath()), m_key);
}

bool SealnetModule::KeyFileId(uint32_t& id) {
    // A local copy, so looking at the file leaves the key in use alone.
    SealKey key;
    bool ok = LoadKeyFile(KeyFilePathFor(ModuleFilePath()), key);
    if (ok) {
        id = key.id;
    }
    key.Clear();
    return ok;
}

} // namespace tarvex::sealnet
