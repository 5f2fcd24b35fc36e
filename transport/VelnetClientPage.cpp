/*
 * Supplies the client's own part of the configuration page: it fills the host and port fields from
 * a configuration string and builds such a string from them again. The base class runs the window
 * and the security choice and calls FillAddress and NoKeyMessage when it needs them.
 */
#include "VelnetClientPage.h"

#include <new>

#include "ConfigString.h"
#include "PageTemplates.h"
#include "VelnetModule.h"
#include "VelnetPluginString.h"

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
    : CVelnetPage(kClientPageTemplate, settings, cipher) {
}

void CVelnetClientPage::FillAddress(CDialogWindow* window, const char* config) {
    ClientPageAddress address =
        ParseClientPageAddress(config, m_settings.clientHost, m_settings.clientPort);
    window->SetItemText(IDC_CLIENT_HOST, address.host.c_str());
    window->SetItemText(IDC_CLIENT_PORT,
                        std::to_string(static_cast<uint32_t>(address.port)).c_str());
}

const char* CVelnetClientPage::NoKeyMessage() const {
    return "There is no key currenly installed.\nTo perform install press (re)Generate button on "
           "server side\nand copy key from server side to client.";
}

int32_t CVelnetClientPage::GetConfigString(CPluginString* out) {
    std::string port = FieldText(IDC_CLIENT_PORT);
    std::string host = FieldText(IDC_CLIENT_HOST);
    // FieldText also returns an empty text when there is no window, so this covers a page that is
    // not open. Nothing is written to out in either case.
    if (port.empty() || host.empty()) {
        return 0;
    }
    // Fields "localhost" and "3081" with the secure-only button checked give
    // "localhost:3081;secureonly". A port text that ReadUnsigned rejects becomes 0.
    std::string config = host + ":" + std::to_string(ReadUnsigned(port)) + SecurityOption();
    WriteText(out, config.c_str());
    return 1;
}

int32_t CVelnetClientPage::GetAddressText(const char* config, CPluginString* out) {
    WriteText(out, ClientAddressText(config, m_settings.clientHost, m_settings.clientPort).c_str());
    return 1;
}

} // namespace tarvex::velnet
