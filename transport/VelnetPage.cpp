/*
 * Runs the window that the configuration pages have in common, while derived classes supply the
 * address fields and texts. CreatePage or CreateInKitWindow opens it, OnInitDialog fills it and
 * posts a click on the starting security choice, and OnCommand treats that click like a user's.
 * m_pWindow tells whether a window exists. The field readers depend on it, so the configuration
 * has to be read before DestroyPage.
 */
#include "VelnetPage.h"

#include <cstdio>

#include "ConfigString.h"
#include "PageTemplates.h"
#include "VelnetModule.h"
#include "dialogkit/ModalDialog.h"

namespace tarvex::velnet {
namespace {

constexpr char kMessageTitle[] = "Security";
constexpr char kGenerateFailed[] = "Error while generate key";
constexpr uint32_t kGeneratedKeyBytes = 16;

} // namespace

CVelnetPage::CVelnetPage(const DialogTemplate& dialog, const VelnetSettings& settings,
                         const CipherLibrary& cipher)
    : m_settings(settings), m_template(dialog), m_cipher(cipher) {
}

CVelnetPage::~CVelnetPage() = default;

void CVelnetPage::Release() {
    // A host that forgot DestroyPage would leave a window whose handler is gone; end it first.
    DestroyPage();
    // The object must have been made with new, and no member may be used after this.
    delete this;
}

int32_t CVelnetPage::CreatePage(NativeParentWindow parent, const PluginRect* rect,
                                const char* config) {
    if (m_pWindow) {
        return 0; // one window per page object
    }
    DialogRect placement{};
    if (rect) {
        placement = DialogRect{rect->left, rect->top, rect->right, rect->bottom};
    }
    // Lent to OnInitDialog for the length of the creation call only and cleared right after it, so
    // the page keeps no pointer to the caller's string.
    m_pszInitConfig = config;
    CDialogWindow* window =
        dialogkit::CreatePageDialog(parent, VelnetModule::Instance().ModuleHandle(), m_template,
                                    rect ? &placement : nullptr, *this);
    m_pszInitConfig = nullptr;
    if (!window) {
        // OnInitDialog may already have stored a window before the creation failed. Left in place,
        // that pointer would make each later CreatePage return 0.
        m_pWindow = nullptr;
        return 0;
    }
    m_pWindow = window;
    return 1;
}

int32_t CVelnetPage::CreateInKitWindow(CDialogWindow& parent, const DialogRect* rect,
                                       const char* config) {
    if (m_pWindow) {
        return 0;
    }
    m_pszInitConfig = config;
    CDialogWindow* window = parent.CreateChildDialog(&m_template, rect, this);
    m_pszInitConfig = nullptr;
    m_pWindow = window;
    return window ? 1 : 0;
}

int32_t CVelnetPage::DestroyPage() {
    if (!m_pWindow) {
        return 0;
    }
    CDialogWindow* window = m_pWindow;
    // Cleared before Destroy, so an OnDestroy that arrives during the call finds nothing to do and
    // a repeated DestroyPage returns 0.
    m_pWindow = nullptr;
    return window->Destroy();
}

int32_t CVelnetPage::OnInitDialog(CDialogWindow* window) {
    m_pWindow = window;
    const char* config = m_pszInitConfig;
    FillAddress(window, config);
    int32_t choice = IDC_PLAIN;
    // Without the cipher library both secure buttons are disabled and the page starts on plain,
    // whatever the configuration string asks for.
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

int32_t CVelnetPage::OnSysCommand(CDialogWindow*, int32_t) {
    return 0;
}

void CVelnetPage::OnDestroy(CDialogWindow* window) {
    // Covers a window that goes away without DestroyPage: once it is forgotten, the page can open
    // a new one.
    if (m_pWindow == window) {
        m_pWindow = nullptr;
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

// The semicolon is part of the result, so callers append it straight to the port. Plain, like a
// missing window, gives an empty text.
std::string CVelnetPage::SecurityOption() const {
    if (m_pWindow && m_pWindow->IsItemChecked(IDC_SECURE_AVAIL)) {
        return ";secureavail";
    }
    if (m_pWindow && m_pWindow->IsItemChecked(IDC_SECURE_ONLY)) {
        return ";secureonly";
    }
    return "";
}

std::string CVelnetPage::FieldText(int32_t id) const {
    if (!m_pWindow) {
        return std::string();
    }
    char text[1024];
    int32_t length = m_pWindow->GetItemText(id, text, sizeof text);
    // A negative length counts as empty; cast directly to size_t it would become a huge size.
    return std::string(text, static_cast<size_t>(length > 0 ? length : 0));
}

uint32_t CVelnetPage::ReadUnsigned(const std::string& text) {
    // As the dialog manager reads a number: blanks before it, then digits only, within 32 bits.
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) {
        return 0;
    }
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        // One other character voids the whole number: "30a1" gives 0 here, while ReadLeadingInt
        // would give 30.
        if (text[i] < '0' || text[i] > '9') {
            return 0;
        }
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checked after each digit, so the 64-bit value cannot overflow on long input. 4294967295
        // is accepted and 4294967296 gives 0.
        if (value > UINT32_MAX) {
            return 0;
        }
    }
    return static_cast<uint32_t>(value);
}

} // namespace tarvex::velnet
