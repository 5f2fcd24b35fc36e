#pragma once
// Sealnet's server configuration page (kind 3, dialog 102): the server transport's port, the key
// identifier, "(re)Generate" for a new key and "Reload".
#include "SealnetPage.h"

namespace tarvex::sealnet {

class CSealnetServerPage final : public CSealnetPage {
public:
    // A new page for the module's settings and key, or null when memory runs out.
    static CSealnetServerPage* New();
    // A page with other settings and key (tests).
    static CSealnetServerPage* New(const velnet::VelnetSettings& settings, SealnetKeyStore& keys);

    int32_t GetConfigString(CPluginString* out) override;
    int32_t GetAddressText(const char* config, CPluginString* out) override;

private:
    CSealnetServerPage(const velnet::VelnetSettings& settings, SealnetKeyStore& keys);
    void FillAddress(CDialogWindow* window, const char* config) override;
    const char* NoKeyMessage() const override;
    bool HasGenerateButton() const override { return true; }
};

} // namespace tarvex::sealnet
