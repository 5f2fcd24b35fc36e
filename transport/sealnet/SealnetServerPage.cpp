#include "SealnetServerPage.h"

#include <new>
#include <string>

#include "ConfigString.h"
#include "SealnetModule.h"
#include "SealnetPageTemplates.h"
#include "VelnetPluginString.h"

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
    : CSealnetPage(kSealnetServerPageTemplate, settings, keys) {
}

void CSealnetServerPage::FillAddress(CDialogWindow* window, const char* config) {
    uint32_t port =
        static_cast<uint32_t>(velnet::ParseServerPagePort(config, m_settings.serverPort));
    window->SetItemText(IDC_SEALNET_SERVER_PORT, std::to_string(port).c_str());
}

const char* CSealnetServerPage::NoKeyMessage() const {
    return "There is no key currently generated.\nTo perform generation press (re)Generate "
           "button,\nthen copy sealnet.key from beside this plug-in to every client.";
}

int32_t CSealnetServerPage::GetConfigString(CPluginString* out) {
    std::string port = FieldText(IDC_SEALNET_SERVER_PORT);
    if (port.empty()) {
        return 0;
    }
    // No option word: every connection is sealed, whatever the string said before.
    velnet::WriteText(out, std::to_string(ReadUnsigned(port)).c_str());
    return 1;
}

int32_t CSealnetServerPage::GetAddressText(const char* config, CPluginString* out) {
    velnet::WriteText(out, velnet::ServerAddressText(config, m_settings.serverPort).c_str());
    return 1;
}

} // namespace tarvex::sealnet
