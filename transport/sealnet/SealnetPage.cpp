#include "SealnetPage.h"

#include <cstdio>
#include <string>

#include "SealnetModule.h"
#include "SealnetPageTemplates.h"
#include "VelnetPluginString.h"
#include "platform/LastError.h"
#include "platform/SystemErrorText.h"

namespace tarvex::sealnet {
namespace {

constexpr char kMessageTitle[] = "Security";

// "Error while generating the key", with the system's reason on a line of its own when it has one.
std::string GenerateFailedText(uint32_t error) {
    std::string text = "Error while generating the key";
    std::string reason = error ? platform::GetSystemErrorText(error) : std::string();
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
        reason.pop_back();
    }
    return reason.empty() ? text : text + ":\n" + reason;
}

} // namespace

CSealnetPage::CSealnetPage(const DialogTemplate& dialog, transport::PageAddressFields fields,
                           const velnet::VelnetSettings& settings, SealnetKeyStore& keys)
    : CPluginPage(dialog, fields, settings), m_keys(keys) {
}

CSealnetPage::~CSealnetPage() = default;

void* CSealnetPage::ResourceModule() const {
    return SealnetModule::Instance().ModuleHandle();
}

void CSealnetPage::InitPage(CDialogWindow* window, const char* config) {
    FillAddress(window, config);
    // The key is read after the initialisation by the same handling as a user's "Reload", so that
    // the no-key message opens over the page, not before it.
    window->PostClick(IDC_SEALNET_RELOAD);
}

int32_t CSealnetPage::GetConfigString(CPluginString* out) {
    std::string config;
    if (!ReadAddress(config)) {
        return 0;
    }
    velnet::WriteText(out, config.c_str());
    return 1;
}

int32_t CSealnetPage::OnCommand(CDialogWindow* window, int32_t id, int32_t code) {
    if (code != kNotifyClicked) {
        return 0;
    }
    switch (id) {
    case IDC_SEALNET_RELOAD:
        OnReload(window);
        return 1;
    case IDC_SEALNET_GENERATE:
        if (HasGenerateButton()) {
            OnGenerate(window);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

void CSealnetPage::OnReload(CDialogWindow* window) {
    if (!ShowKeyId(window)) {
        // An identifier shown before belongs to a key that is gone.
        window->SetItemText(IDC_SEALNET_KEY_ID, "");
        window->ShowMessage(NoKeyMessage(), kMessageTitle, kMessageOk | kMessageIconInformation);
    }
}

void CSealnetPage::OnGenerate(CDialogWindow* window) {
    if (!m_keys.GenerateKey()) {
        uint32_t error = platform::GetLastSystemError();
        window->ShowMessage(GenerateFailedText(error).c_str(), kMessageTitle,
                            kMessageOk | kMessageIconError);
        // The key file is unchanged: the field shows its key, or nothing.
        if (!ShowKeyId(window)) {
            window->SetItemText(IDC_SEALNET_KEY_ID, "");
        }
        return;
    }
    if (!ShowKeyId(window)) {
        window->SetItemText(IDC_SEALNET_KEY_ID, "");
        window->ShowMessage(GenerateFailedText(0).c_str(), kMessageTitle,
                            kMessageOk | kMessageIconError);
    }
}

bool CSealnetPage::ShowKeyId(CDialogWindow* window) {
    uint32_t keyId = 0;
    if (!m_keys.StoredKeyId(keyId)) {
        return false;
    }
    char text[16];
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(keyId));
    window->SetItemText(IDC_SEALNET_KEY_ID, text);
    return true;
}

} // namespace tarvex::sealnet
