#include "PluginPage.h"

#include "ConfigString.h"
#include "PluginText.h"
#include "dialogkit/ModalDialog.h"

namespace tarvex::transport {

CPluginPage::CPluginPage(const DialogTemplate& dialog, PageAddressFields fields,
                         const velnet::VelnetSettings& settings)
    : m_settings(settings), m_template(dialog), m_fields(fields) {
}

CPluginPage::~CPluginPage() = default;

void CPluginPage::Release() {
    // A host that forgot DestroyPage would leave a window whose handler is gone; end it first.
    DestroyPage();
    delete this;
}

int32_t CPluginPage::CreatePage(NativeParentWindow parent, const PluginRect* rect,
                                const char* config) {
    if (m_pWindow) {
        return 0; // one window per page object
    }
    DialogRect placement{};
    if (rect) {
        placement = DialogRect{rect->left, rect->top, rect->right, rect->bottom};
    }
    m_pszInitConfig = config;
    CDialogWindow* window = dialogkit::CreatePageDialog(parent, ResourceModule(), m_template,
                                                        rect ? &placement : nullptr, *this);
    m_pszInitConfig = nullptr;
    m_pWindow = window;
    return window ? 1 : 0;
}

int32_t CPluginPage::CreateInKitWindow(CDialogWindow& parent, const DialogRect* rect,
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

int32_t CPluginPage::DestroyPage() {
    if (!m_pWindow) {
        return 0;
    }
    CDialogWindow* window = m_pWindow;
    m_pWindow = nullptr;
    return window->Destroy();
}

int32_t CPluginPage::OnInitDialog(CDialogWindow* window) {
    // The window is known from here on: what the initialisation posts is handled through it.
    m_pWindow = window;
    InitPage(window, m_pszInitConfig);
    return 1;
}

int32_t CPluginPage::OnSysCommand(CDialogWindow*, int32_t) {
    return 0;
}

void CPluginPage::OnDestroy(CDialogWindow* window) {
    if (m_pWindow == window) {
        m_pWindow = nullptr;
    }
}

std::string CPluginPage::FieldText(int32_t id) const {
    if (!m_pWindow) {
        return std::string();
    }
    char text[1024];
    int32_t length = m_pWindow->GetItemText(id, text, sizeof text);
    return std::string(text, static_cast<size_t>(length > 0 ? length : 0));
}

uint32_t CPluginPage::ReadUnsigned(const std::string& text) {
    // As the dialog manager reads a number: blanks before it, then digits only, within 32 bits.
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) {
        return 0;
    }
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return 0;
        }
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > UINT32_MAX) {
            return 0;
        }
    }
    return static_cast<uint32_t>(value);
}

int32_t CPluginPage::GetAddressText(const char* config, CPluginString* out) {
    std::string text = IsServerPage() ? velnet::ServerAddressText(config, m_settings.serverPort)
                                      : velnet::ClientAddressText(config, m_settings.clientHost,
                                                                  m_settings.clientPort);
    WriteText(out, text.c_str());
    return 1;
}

void CPluginPage::FillAddress(CDialogWindow* window, const char* config) {
    if (IsServerPage()) {
        uint32_t port =
            static_cast<uint32_t>(velnet::ParseServerPagePort(config, m_settings.serverPort));
        window->SetItemText(m_fields.portId, std::to_string(port).c_str());
        return;
    }
    velnet::ClientPageAddress address =
        velnet::ParseClientPageAddress(config, m_settings.clientHost, m_settings.clientPort);
    window->SetItemText(m_fields.hostId, address.host.c_str());
    window->SetItemText(m_fields.portId,
                        std::to_string(static_cast<uint32_t>(address.port)).c_str());
}

bool CPluginPage::ReadAddress(std::string& config) const {
    std::string port = FieldText(m_fields.portId);
    if (port.empty()) {
        return false;
    }
    config = std::to_string(ReadUnsigned(port));
    if (!IsServerPage()) {
        std::string host = FieldText(m_fields.hostId);
        if (host.empty()) {
            return false;
        }
        config = host + ":" + config;
    }
    return true;
}

} // namespace tarvex::transport
