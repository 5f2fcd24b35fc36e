#include "VelnetServerPage.h"

#include <new>

#include "PageTemplates.h"
#include "VelnetModule.h"

namespace tarvex::velnet {

CVelnetServerPage* CVelnetServerPage::New() {
    const VelnetModule& module = VelnetModule::Instance();
    return New(module.Settings(), module.Cipher());
}

// The page keeps references to settings and cipher, so both must outlive it.
CVelnetServerPage* CVelnetServerPage::New(const VelnetSettings& settings,
                                          const CipherLibrary& cipher) {
    return new (std::nothrow) CVelnetServerPage(settings, cipher);
}

CVelnetServerPage::CVelnetServerPage(const VelnetSettings& settings, const CipherLibrary& cipher)
    : CVelnetPage(kServerPageTemplate, {0, IDC_SERVER_PORT}, settings, cipher) {
}

const char* CVelnetServerPage::NoKeyMessage() const {
    return "There is no key currenly generated.\nTo perform generation press (re)Generate button.";
}

} // namespace tarvex::velnet
