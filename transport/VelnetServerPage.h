#pragma once
// The server configuration page (kind 3, dialog 102): the port and the security mode of the server
// transport, the installed key's identifier and "(re)Generate" for a new key.
#include "VelnetPage.h"

namespace tarvex::velnet {

class CVelnetServerPage final : public CVelnetPage {
public:
    // A new page for the module's settings and cipher library, or null when memory runs out.
    static CVelnetServerPage* New();
    // A page with other settings and cipher (tests).
    static CVelnetServerPage* New(const VelnetSettings& settings, const CipherLibrary& cipher);

private:
    CVelnetServerPage(const VelnetSettings& settings, const CipherLibrary& cipher);
    const char* NoKeyMessage() const override;
    bool HasGenerateButton() const override { return true; }
};

} // namespace tarvex::velnet
