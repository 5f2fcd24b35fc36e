#pragma once
// Sealnet's client configuration page (kind 4, dialog 101): host and port of the client transport,
// the identifier of the key beside the plug-in and "Reload" for a key copied in meanwhile.
#include "SealnetPage.h"

namespace tarvex::sealnet {

class CSealnetClientPage final : public CSealnetPage {
public:
    // A new page for the module's settings and key, or null when memory runs out.
    static CSealnetClientPage* New();
    // A page with other settings and key (tests).
    static CSealnetClientPage* New(const velnet::VelnetSettings& settings, SealnetKeyStore& keys);

private:
    CSealnetClientPage(const velnet::VelnetSettings& settings, SealnetKeyStore& keys);
    const char* NoKeyMessage() const override;
    bool HasGenerateButton() const override { return false; }
};

} // namespace tarvex::sealnet
