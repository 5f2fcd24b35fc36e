#include "VelnetClientPage.h"

#include <new>

#include "PageTemplates.h"
#include "VelnetModule.h"

namespace tarvex::velnet {

CVelnetClientPage* CVelnetClientPage::New() {
    const VelnetModule& module = VelnetModule::Instance();
    return New(module.Settings(), module.Cipher());
}

CVelnetClientPage* CVelnetClientPage::New(const VelnetSettings& settings,
                                          const CipherLibrary& cipher) {
    return new (std::nothrow) CVelnetClientPage(settings, cipher);
}

CVelnetClientPage::CVelnetClientPage(const VelnetSettings& settings, const CipherLibrary& cipher)
    : CVelnetPage(kClientPageTemplate, {IDC_CLIENT_HOST, IDC_CLIENT_PORT}, settings, cipher) {
}

const char* CVelnetClientPage::NoKeyMessage() const {
    return "There is no key currenly installed.\nTo perform install press (re)Generate button on "
           "server side\nand copy key from server side to client.";
}

} // namespace tarvex::velnet
