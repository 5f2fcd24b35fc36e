#pragma once
// The client configuration page (kind 4, dialog 101): host, port and security mode of the client
// transport, and the installed key's identifier.
#include "VelnetPage.h"

namespace tarvex::velnet {

class CVelnetClientPage final : public CVelnetPage {
public:
    // A new page for the module's settings and cipher library, or null when memory runs out.
    static CVelnetClientPage* New();
    // A page with other settings and cipher (tests).
    static CVelnetClientPage* New(const VelnetSettings& settings, const CipherLibrary& cipher);

private:
    CVelnetClientPage(const VelnetSettings& settings, const CipherLibrary& cipher);
    const char* NoKeyMessage() const override;
    bool HasGenerateButton() const override { return false; }
};

} // namespace tarvex::velnet
