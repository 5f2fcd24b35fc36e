#pragma once
// The module-wide state of the sealed plug-in: its settings (read from "Sealnet.ini" beside it, the
// same keys as Velnet's), its pre-shared key (read from "sealnet.key" beside it) and the socket
// layer. Written by InitializePlugin and FinalizePlugin, which hosts call while no plug-in object
// exists, and by GenerateKey, which hosts call from the one thread that configures the plug-in;
// only read otherwise, so it takes no lock.
#include <cstdint>
#include <string>

#include "SealKey.h"
#include "SealnetKeyStore.h"
#include "VelnetSettings.h"

namespace tarvex::sealnet {

class SealnetModule final : public SealnetKeyStore {
public:
    static SealnetModule& Instance();

    // Reads the settings and the key, starts the socket layer: 1, or 0 when the socket layer did
    // not start. A missing key does not fail it: connections then fail with kSealNoKey.
    int32_t Initialize();
    // Forgets the key and stops the socket layer: 0, or -1 when stopping failed.
    int32_t Finalize();

    const velnet::VelnetSettings& Settings() const { return m_settings; }
    const SealKey& Key() const { return m_key; }

    // Makes a new key file and takes the key into use in this process. False on failure, with the
    // system's last error; the key in use and the file are then unchanged.
    bool GenerateKey() override;
    // The identifier of the key that the key file holds now; false when it holds none.
    static bool KeyFileId(uint32_t& id);
    bool StoredKeyId(uint32_t& id) const override { return KeyFileId(id); }

    // The platform's handle of this module, stored when the system attaches it (Windows): the
    // pages' dialogs are made from its resources.
    void SetModuleHandle(void* handle) { m_moduleHandle = handle; }
    void* ModuleHandle() const { return m_moduleHandle; }
    // The full path of this module's file, or empty.
    static std::string ModuleFilePath();

private:
    void* m_moduleHandle = nullptr;
    velnet::VelnetSettings m_settings;
    SealKey m_key;
};

} // namespace tarvex::sealnet
