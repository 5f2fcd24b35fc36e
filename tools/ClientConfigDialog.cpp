/*
 * Runs a modal dialog around a page supplied by a plug-in and collects the page's settings as a
 * string. Run blocks while the callbacks work: initialisation creates the page, OK reads its
 * configuration, and destruction takes it down. They share m_pPage, which is null whenever there
 * is no page to use.
 */
#include "ClientConfigDialog.h"

#include "ClientConfigTemplate.h"
#include "dialogkit/ModalDialog.h"

namespace {
// The same words the server's configuration dialog uses for an incomplete page.
constexpr const char kIncomplete[] = "You did not fill requered parameters of connection";
constexpr int32_t kEndNoPage = 3;
} // namespace

CClientConfigDialog::CClientConfigDialog(CPluginModule& plugin, std::string initialConfig)
    : m_plugin(plugin), m_strInitial(std::move(initialConfig)) {
}

CClientConfigDialog::~CClientConfigDialog() {
    TearDownPage();
}

CClientConfigDialog::Outcome CClientConfigDialog::Run(void* module) {
    int32_t result = dialogkit::RunModalDialog(module, kClientConfigTemplate, *this);
    if (result == -1) {
        m_strError = dialogkit::DialogFailureText();
        return Outcome::NotShown;
    }
    // Tested before the result, since kEndNoPage, 3, would otherwise count as Cancelled.
    if (m_bNoPage) {
        return Outcome::NoPage;
    }
    return result == kIdOk ? Outcome::Configured : Outcome::Cancelled;
}

int32_t CClientConfigDialog::OnInitDialog(CDialogWindow* window) {
    m_pPage = static_cast<CConfigPage*>(m_plugin.QueryObject(kPluginObjectClientPage));
    if (!m_pPage) {
        m_bNoPage = true;
        window->EndModal(kEndNoPage);
        return 1;
    }
    DialogRect area = kClientConfigPageArea;
    window->MapDialogUnits(&area);
    PluginRect rect = {area.left, area.top, area.right, area.bottom};
    if (!m_pPage->CreatePage(window->GetNativeParent(), &rect,
                             m_strInitial.empty() ? nullptr : m_strInitial.c_str())) {
        // The page was never created, so it is released without DestroyPage; clearing the pointer
        // keeps TearDownPage from releasing it again.
        m_pPage->Release();
        m_pPage = nullptr;
        m_bNoPage = true;
        window->EndModal(kEndNoPage);
    }
    return 1;
}

int32_t CClientConfigDialog::OnCommand(CDialogWindow* window, int32_t id, int32_t code) {
    if (id != kIdOk || code != kNotifyClicked || !m_pPage) {
        return 0; // Cancel and the rest: the renderer's default
    }
    auto* text = static_cast<CPluginString*>(m_plugin.QueryObject(kPluginObjectString));
    if (!text) {
        return 1;
    }
    if (m_pPage->GetConfigString(text) && text->GetText()) {
        // Copied before Release, after which the plug-in's text may be gone.
        m_strConfig = text->GetText();
        text->Release();
        window->EndModal(kIdOk);
        return 1;
    }
    text->Release();
    window->ShowMessage(kIncomplete, nullptr, kMessageOk);
    // Returning 1 marks the click as handled, so the dialog stays open for completion.
    return 1;
}

int32_t CClientConfigDialog::OnSysCommand(CDialogWindow*, int32_t) {
    return 0;
}

void CClientConfigDialog::OnDestroy(CDialogWindow*) {
    TearDownPage();
}

// Called from OnDestroy and from the destructor; the null pointer makes the second call do
// nothing.
void CClientConfigDialog::TearDownPage() {
    if (m_pPage) {
        m_pPage->DestroyPage();
        m_pPage->Release();
        m_pPage = nullptr;
    }
}
