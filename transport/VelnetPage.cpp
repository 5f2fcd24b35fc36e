#include "VelnetPage.h"

#include <cstdio>

#include "ConfigString.h"
#include "PageTemplates.h"
#include "VelnetModule.h"
#include "VelnetPluginString.h"

namespace tarvex::velnet {
namespace {

constexpr char kMessageTitle[] = "Security";
constexpr char kGenerateFailed[] = "Error while generate key";
constexpr uint32_t kGeneratedKeyBytes = 16;

} // namespace

CVelnetPage::CVelnetPage(const DialogTemplate& dialog, transport::PageAddressFields fields,
                         const VelnetSettings& settings, const CipherLibrary& cipher)
    : CPluginPage(dialog, fields, settings), m_cipher(cipher) {
}

CVelnetPage::~CVelnetPage() = default;

void* CVelnetPage::ResourceModule() const {
    return VelnetModule::Instance().ModuleHandle();
}

void CVelnetPage::InitPage(CDialogWindow* window, const char* config) {
    FillAddress(window, config);
    int32_t choice = IDC_PLAIN;
    if (!m_cipher.IsAvailable()) {
        window->EnableItem(IDC_SECURE_ONLY, 0);
        window->EnableItem(IDC_SECURE_AVAIL, 0);
    } else if (ParsePageSecurityChoice(config) == kModeSecureAvailable) {
        choice = IDC_SECURE_AVAIL;
    } else if (ParsePageSecurityChoice(config) == kModeSecureOnly) {
        choice = IDC_SECURE_ONLY;
    }
    // Carried out after the initialisation by the same handling as a user's click, messages
    // included.
    window->PostClick(choice);
}

int32_t CVelnetPage::GetConfigString(CPluginString* out) {
    std::string config;
    if (!ReadAddress(config)) {
        return 0;
    }
    WriteText(out, (config + SecurityOption()).c_str());
    return 1;
}

int32_t CVelnetPage::OnCommand(CDialogWindow* window, int32_t id, int32_t code) {
    if (code != kNotifyClicked) {
        return 0;
    }
    switch (id) {
    case IDC_PLAIN:
        window->EnableItem(IDC_KEY_ID, 0);
        window->SetItemText(IDC_KEY_ID, "");
        if (HasGenerateButton()) {
            window->EnableItem(IDC_GENERATE, 0);
        }
        return 1;
    case IDC_SECURE_AVAIL:
    case IDC_SECURE_ONLY:
        OnSecureChoice(window, id);
        return 1;
    case IDC_GENERATE:
        if (HasGenerateButton()) {
            OnGenerate(window);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

void CVelnetPage::OnSecureChoice(CDialogWindow* window, int32_t id) {
    // A click notice alone does not prove that the button is selected, so an unchecked button
    // neither enables the key field nor brings up the message.
    if (!window->IsItemChecked(id)) {
        return;
    }
    window->EnableItem(IDC_KEY_ID, 1);
    if (HasGenerateButton()) {
        window->EnableItem(IDC_GENERATE, 1);
    }
    if (!ShowKeyId(window)) {
        // The key field keeps its text; the secure choice stays, so a key can still be made.
        window->ShowMessage(NoKeyMessage(), kMessageTitle, kMessageOk | kMessageIconInformation);
    }
}

void CVelnetPage::OnGenerate(CDialogWindow* window) {
    if (m_cipher.IsAvailable()) {
        m_cipher.Functions().generateKey(kGeneratedKeyBytes);
    }
    // Reading the identifier back both updates the field and decides whether the error is shown.
    // On failure the field is emptied, whereas OnSecureChoice leaves its text.
    if (!ShowKeyId(window)) {
        window->ShowMessage(kGenerateFailed, kMessageTitle, kMessageOk | kMessageIconError);
        window->SetItemText(IDC_KEY_ID, "");
    }
}

bool CVelnetPage::ShowKeyId(CDialogWindow* window) {
    uint32_t keyId = 0;
    // Availability is tested first, so Functions() is used only with the library present. On false
    // the field is left untouched.
    if (!m_cipher.IsAvailable() || m_cipher.Functions().getKeyId(&keyId) == 0) {
        return false;
    }
    char text[16];
    // Always eight hex digits: 0x1A2B is shown as 0x00001A2B, which is ten characters and fits the
    // buffer with its terminator.
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(keyId));
    window->SetItemText(IDC_KEY_ID, text);
    return true;
}

std::string CVelnetPage::SecurityOption() const {
    CDialogWindow* window = Window();
    if (window && window->IsItemChecked(IDC_SECURE_AVAIL)) {
        return ";secureavail";
    }
    if (window && window->IsItemChecked(IDC_SECURE_ONLY)) {
        return ";secureonly";
    }
    return "";
}

} // namespace tarvex::velnet
