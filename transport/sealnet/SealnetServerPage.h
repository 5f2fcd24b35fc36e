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

private:
    CSealnetServerPage(const velnet::VelnetSettings& settings, SealnetKeyStore& keys);
    const char* NoKeyMessage() const override;
    bool HasGenerateButton() const override { return true; }
};

} // namespace tarvex::sealnet
