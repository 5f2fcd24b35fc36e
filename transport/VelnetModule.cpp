/*
 * Brings the plug-in's shared cipher binding, settings and socket layer up in Initialize and
 * releases the binding and the socket layer in Finalize.
 */
#include "VelnetModule.h"

#include "platform/ModulePath.h"
#include "platform/SocketLayer.h"

namespace tarvex::velnet {

VelnetModule& VelnetModule::Instance() {
    static VelnetModule module;
    return module;
}

std::string VelnetModule::ModuleFilePath() {
    // Its address lies inside this module, which lets the platform find this file rather than the
    // host's.
    static const char marker = 0;
    return platform::ModuleFilePathOf(&marker);
}

int32_t VelnetModule::Initialize() {
    m_cipher.Bind(ModuleFilePath());
    std::string path = ModuleFilePath();
    if (!path.empty()) {
        m_settings.Read(VelnetSettings::FilePathFor(path));
    }
    return platform::StartSocketLayer() ? 1 : 0;
}

int32_t VelnetModule::Finalize() {
    m_cipher.Unbind();
    return platform::StopSocketLayer();
}

} // namespace tarvex::velnet
