#include "SealnetClientPage.h"

#include <new>

#include "SealnetModule.h"
#include "SealnetPageTemplates.h"

namespace tarvex::sealnet {

CSealnetClientPage* CSealnetClientPage::New() {
    SealnetModule& module = SealnetModule::Instance();
    return New(module.Settings(), module);
}

CSealnetClientPage* CSealnetClientPage::New(const velnet::VelnetSettings& settings,
                                            SealnetKeyStore& keys) {
    return new (std::nothrow) CSealnetClientPage(settings, keys);
}

CSealnetClientPage::CSealnetClientPage(const velnet::VelnetSettings& settings,
                                       SealnetKeyStore& keys)
    : CSealnetPage(kSealnetClientPageTemplate, {IDC_SEALNET_CLIENT_HOST, IDC_SEALNET_CLIENT_PORT},
                   settings, keys) {
}

const char* CSealnetClientPage::NoKeyMessage() const {
    return "There is no key currently installed.\nTo perform install press (re)Generate button on "
           "server side,\ncopy sealnet.key from server side beside this plug-in\nand press "
           "Reload.";
}

} // namespace tarvex::sealnet
