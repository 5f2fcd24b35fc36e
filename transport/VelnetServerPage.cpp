/*
 * Turns the server page's controls into a configuration string and back: FillAddress puts the port
 * into its field, and GetConfigString later joins that field's number with the option chosen by
 * the radio buttons. GetAddressText works from a given string and the settings alone, so it needs
 * no window.
 */
#include "VelnetServerPage.h"

#include <new>

#include "ConfigString.h"
#include "PageTemplates.h"
#include "VelnetModule.h"
#include "VelnetPluginString.h"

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
    : CVelnetPage(kServerPageTemplate, settings, cipher) {
}

void CVelnetServerPage::FillAddress(CDialogWindow* window, const char* config) {
    uint32_t port = static_cast<uint32_t>(ParseServerPagePort(config, m_settings.serverPort));
    window->SetItemText(IDC_SERVER_PORT, std::to_string(port).c_str());
}

const char* CVelnetServerPage::NoKeyMessage() const {
    return "There is no key currenly generated.\nTo perform generation press (re)Generate button.";
}

int32_t CVelnetServerPage::GetConfigString(CPluginString* out) {
    // An empty field gives 0 and leaves out untouched; 3081 with the secure-only choice gives
    // "3081;secureonly".
    std::string port = FieldText(IDC_SERVER_PORT);
    if (port.empty()) {
        return 0;
    }
    std::string config = std::to_string(ReadUnsigned(port)) + SecurityOption();
    WriteText(out, config.c_str());
    return 1;
}

int32_t CVelnetServerPage::GetAddressText(const char* config, CPluginString* out) {
    WriteText(out, ServerAddressText(config, m_settings.serverPort).c_str());
    return 1;
}

} // namespace tarvex::velnet
