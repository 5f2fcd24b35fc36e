#pragma once
// The module-wide state of the plug-in: its module handle, the cipher library binding and the
// settings. Written only by InitializePlugin and FinalizePlugin, which hosts call while no plug-in
// object exists; only read otherwise, from any thread, so it takes no lock.
#include <cstdint>
#include <string>

#include "CipherLibrary.h"
#include "VelnetSettings.h"

namespace tarvex::velnet {

class VelnetModule {
public:
    static VelnetModule& Instance();

    // Binds the cipher library, reads the settings, starts the socket layer: 1, or 0 when the
    // socket layer did not start.
    int32_t Initialize();
    // Unbinds the cipher library and stops the socket layer: 0, or -1 when stopping failed.
    int32_t Finalize();

    const VelnetSettings& Settings() const { return m_settings; }
    const CipherLibrary& Cipher() const { return m_cipher; }

    // The platform's handle of this module, stored when the system attaches it (Windows).
    void SetModuleHandle(void* handle) { m_moduleHandle = handle; }
    void* ModuleHandle() const { return m_moduleHandle; }
    // The full path of this module's file, or empty.
    static std::string ModuleFilePath();

private:
    void* m_moduleHandle = nullptr;
    CipherLibrary m_cipher;
    VelnetSettings m_settings;
};

} // namespace tarvex::velnet
