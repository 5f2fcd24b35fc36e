#include "SealnetServerPage.h"

#include <new>

#include "SealnetModule.h"
#include "SealnetPageTemplates.h"

namespace tarvex::sealnet {

CSealnetServerPage* CSealnetServerPage::New() {
    SealnetModule& module = SealnetModule::Instance();
    return New(module.Settings(), module);
}

CSealnetServerPage* CSealnetServerPage::New(const velnet::VelnetSettings& settings,
                                            SealnetKeyStore& keys) {
    return new (std::nothrow) CSealnetServerPage(settings, keys);
}

CSealnetServerPage::CSealnetServerPage(const velnet::VelnetSettings& settings,
                                       SealnetKeyStore& keys)
    : CSealnetPage(kSealnetServerPageTemplate, {0, IDC_SEALNET_SERVER_PORT}, settings, keys) {
}

const char* CSealnetServerPage::NoKeyMessage() const {
    return "There is no key currently generated.\nTo perform generation press (re)Generate "
           "button,\nthen copy sealnet.key from beside this plug-in to every client.";
}

} // namespace tarvex::sealnet
