#include "SealnetClientPage.h"

#include <new>
#include <string>

#include "ConfigString.h"
#include "SealnetModule.h"
#include "SealnetPageTemplates.h"
#include "VelnetPluginString.h"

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
    : CSealnetPage(kSealnetClientPageTemplate, settings, keys) {
}

void CSealnetClientPage::FillAddress(CDialogWindow* window, const char* config) {
    velnet::ClientPageAddress address =
        velnet::ParseClientPageAddress(config, m_settings.clientHost, m_settings.clientPort);
    window->SetItemText(IDC_SEALNET_CLIENT_HOST, address.host.c_str());
    window->SetItemText(IDC_SEALNET_CLIENT_PORT,
                        std::to_string(static_cast<uint32_t>(address.port)).c_str());
}

const char* CSealnetClientPage::NoKeyMessage() const {
    return "There is no key currently installed.\nTo perform install press (re)Generate button on "
           "server side,\ncopy sealnet.key from server side beside this plug-in\nand press "
           "Reload.";
}

int32_t CSealnetClientPage::GetConfigString(CPluginString* out) {
    std::string port = FieldText(IDC_SEALNET_CLIENT_PORT);
    std::string host = FieldText(IDC_SEALNET_CLIENT_HOST);
    if (port.empty() || host.empty()) {
        return 0;
    }
    // No option word: every connection is sealed, whatever the string said before.
    std::string config = host + ":" + std::to_string(ReadUnsigned(port));
    velnet::WriteText(out, config.c_str());
    return 1;
}

int32_t CSealnetClientPage::GetAddressText(const char* config, CPluginString* out) {
    velnet::WriteText(
        out,
        velnet::ClientAddressText(config, m_settings.clientHost, m_settings.clientPort).c_str());
    return 1;
}

} // namespace tarvex::sealnet
