/*
 * Runs the configuration dialog from the first message to the last. Initialisation fills the
 * title, the service status and the plug-in list, and selecting a list entry loads that plug-in
 * and lets it build its page. A configuration string is held either by m_strConfig or by the open
 * page: it goes to the page when the page is created and comes back when OK reads it. Every
 * plug-in that initialised successfully is finalised before it is unloaded, and TearDown does this
 * for the selected one. OK closes the dialog only after both settings are written.
 */
#include "ServerDialog.h"

#include <cstdio>

#include "PluginModule.h"
#include "ProductVersion.h"
#include "ServerApp.h"
#include "ServerDialogTemplates.h"
#include "ServerSettings.h"
#include "platform/DirectorySearch.h"
#include "platform/LastError.h"
#include "platform/ModulePath.h"

namespace {

constexpr char kIncompleteMessage[] = "You did not fill requered parameters of connection";

// The page's text object's text, released either way.
bool ReadConfigString(CConfigPage& page, PFN_QueryPluginObject queryObject, std::string& config,
                      bool& complete) {
    // The plug-in creates the text object and the page fills it, so the string crosses the module
    // boundary through an interface and is copied into config here. The return value says only
    // whether a text object was available; complete carries the page's own answer, and config
    // keeps its old value when that is negative.
    auto* text = static_cast<CPluginString*>(queryObject(kPluginObjectString));
    if (!text) {
        return false; // a plug-in without text objects cannot hand its string over
    }
    complete = page.GetConfigString(text) != 0;
    if (complete) {
        const char* value = text->GetText();
        config = value ? value : "";
    }
    text->Release();
    return true;
}

// The application object's CService part.
class CAppServiceOperations final : public CServiceOperations {
public:
    // Keeps a reference, so the application object must outlive the dialog that owns this adapter.
    explicit CAppServiceOperations(CServerApp& app) : m_app(app) {}
    bool IsInstalled() override { return m_app.IsInstalled(); }
    bool IsRunning() override { return m_app.IsRunning(); }
    bool Install() override { return m_app.Install(); }
    bool Uninstall() override { return m_app.Uninstall(); }

private:
    CServerApp& m_app;
};

} // namespace

// A service passed in stays the caller's and must outlive the dialog; otherwise m_ownService owns
// the adapter and m_pService merely points at it.
CServerDialog::CServerDialog(CServerApp& app, CServiceOperations* service,
                             std::string pluginDirectory)
    : m_app(app), m_pService(service), m_strPluginDirectory(std::move(pluginDirectory)),
      m_hIcon(IDR_MAINFRAME) {
    if (!m_pService) {
        m_ownService = std::make_unique<CAppServiceOperations>(app);
        m_pService = m_ownService.get();
    }
    const char separator = tarvex::platform::PathSeparator();
    if (m_strPluginDirectory.empty()) {
        m_strPluginDirectory = GetModuleDirectory(nullptr) + separator + "Network";
    }
    // back() needs a non-empty string, which the default above guarantees. FillPluginList appends
    // bare file names to this directory, so the separator must be there.
    if (m_strPluginDirectory.back() != separator) {
        m_strPluginDirectory += separator;
    }
}

CServerDialog::~CServerDialog() {
    // Normally done when the window went away; a dialog that never showed holds nothing.
    TearDown();
}

// The window is remembered first because all the helpers called below reach it through m_pWindow.
int32_t CServerDialog::OnInitDialog(CDialogWindow* window) {
    m_pWindow = window;
    for (int32_t i = 0; i < kServerDialogResources.stringCount; ++i) {
        const DialogStringResource& entry = kServerDialogResources.strings[i];
        // The menu text is looked up by its string id, 101, while the entry is added under its
        // command id, 0x0010, which OnSysCommand compares with.
        if (entry.id == IDS_ABOUTBOX && entry.text && *entry.text) {
            window->AppendSystemMenuItem(IDM_ABOUTBOX, entry.text);
        }
    }
    window->SetIconResource(m_hIcon);
    RefreshServiceStatus();
    SetTitleFromVersion();
    FillPluginList();
    return 1;
}

int32_t CServerDialog::OnCommand(CDialogWindow*, int32_t id, int32_t code) {
    switch (id) {
    case IDC_INSTALL:
        // Other notifications from the button are reported as not handled, so only a real click
        // changes the service.
        if (code != kNotifyClicked) {
            return 0;
        }
        m_pService->Install(); // a failure shows in the refreshed status
        RefreshServiceStatus();
        return 1;
    case IDC_UNINSTALL:
        if (code != kNotifyClicked) {
            return 0;
        }
        m_pService->Uninstall();
        RefreshServiceStatus();
        return 1;
    case IDC_PLUGIN_LIST:
        if (code == kNotifySelectionChange) {
            OnSelectionChange();
            return 1;
        }
        return 0;
    case kIdOk:
        OnOK();
        return 1;
    case kIdCancel:
        m_pWindow->EndModal(kIdCancel);
        return 1;
    default:
        return 0;
    }
}

int32_t CServerDialog::OnSysCommand(CDialogWindow* window, int32_t command) {
    // Windows uses the low four bits of a system command internally, so they are masked off first:
    // 0x0012 becomes 0x0010 and still matches.
    if ((command & 0xFFF0) == IDM_ABOUTBOX) {
        m_about.DoModal(*window);
        return 1;
    }
    return 0;
}

// The page and plug-in go first, then the list's path strings, which can be reached only while
// m_pWindow is set. The destructor's later TearDown finds nothing left to release.
void CServerDialog::OnDestroy(CDialogWindow*) {
    TearDown();
    FreeListEntries();
    m_pWindow = nullptr;
}

void CServerDialog::RefreshServiceStatus() {
    bool installed = m_pService->IsInstalled();
    // The running state is asked for only when the service is installed. Uninstalling is offered
    // only for an installed, stopped service, and installing only when there is none.
    bool running = installed && m_pService->IsRunning();
    std::string status = installed ? std::string("Installed, ") + (running ? "running" : "stopped")
                                   : std::string("Not installed");
    m_pWindow->SetItemText(IDC_SERVICE_STATUS, status.c_str());
    m_pWindow->EnableItem(IDC_INSTALL, installed ? 0 : 1);
    m_pWindow->EnableItem(IDC_UNINSTALL, installed && !running ? 1 : 0);
}

void CServerDialog::SetTitleFromVersion() {
    ProductVersion version = ReadProductVersion();
    // Large enough for any three int values: 14 characters of text, 3 times 11 for the numbers, 2
    // dots and the terminator make 50.
    char title[64];
    snprintf(title, sizeof title, "Tarvex Server %d.%d.%d", version.major, version.minor,
             version.release);
    m_pWindow->SetTitle(title);
}

// Loads each candidate briefly to get its display name, then unloads it again. Afterwards it
// selects the stored plug-in, or the first entry if that one is not in the list. With an empty
// list the stored path and configuration stay as they were read.
void CServerDialog::FillPluginList() {
    tarvex::platform::SetLastSystemError(0);
    std::vector<std::string> names = tarvex::platform::FindEntriesWithExtension(
        m_strPluginDirectory, tarvex::platform::DynamicLibrary::FileExtension());
    m_strPluginPath = m_app.GetTransportPath();
    m_strConfig = m_app.GetTransportConfig();
    for (const std::string& name : names) {
        std::string path = m_strPluginDirectory + name;
        auto library = tarvex::platform::DynamicLibrary::LoadFromPath(path);
        if (!library.IsLoaded()) {
            continue;
        }
        auto queryObject = library.FindExport(TARVEX_EXPORT_QUERY_PLUGIN_OBJECT);
        auto queryInfo = reinterpret_cast<PFN_QueryPluginInfo>(
            library.FindExport(TARVEX_EXPORT_QUERY_PLUGIN_INFO));
        auto initialize = reinterpret_cast<PFN_InitializePlugin>(
            library.FindExport(TARVEX_EXPORT_INITIALIZE_PLUGIN));
        PFN_FinalizePlugin finalize = nullptr;
        // The finalize export is looked up only when the other three exist, so the single null
        // test below covers all four, and no plug-in is initialised that could not be finalised.
        if (queryObject && queryInfo && initialize) {
            finalize = reinterpret_cast<PFN_FinalizePlugin>(
                library.FindExport(TARVEX_EXPORT_FINALIZE_PLUGIN));
        }
        if (!finalize || initialize(path.c_str()) == 0) {
            continue; // not listed; unloaded without FinalizePlugin
        }
        // A plug-in without a record cannot be named: it is not listed either.
        if (const PluginInfo* info = queryInfo()) {
            int32_t index =
                m_pWindow->ListAddString(IDC_PLUGIN_LIST, PluginDisplayName(*info).c_str());
            // The list is sorted, so the new entry may land anywhere and the returned index must
            // be used. The path string is allocated only after the entry exists; FreeListEntries
            // deletes it.
            if (index >= 0) {
                m_pWindow->ListSetItemData(IDC_PLUGIN_LIST, index,
                                           reinterpret_cast<intptr_t>(new std::string(path)));
            }
        }
        // Must run while library is still in scope, since its code is unloaded at the end of this
        // pass.
        finalize();
    }
    int32_t count = m_pWindow->ListGetCount(IDC_PLUGIN_LIST);
    if (count <= 0) {
        return;
    }
    int32_t chosen = 0;
    for (int32_t i = 0; i < count; ++i) {
        const std::string* entryPath = EntryPath(i);
        if (entryPath && *entryPath == m_strPluginPath) {
            chosen = i;
            break;
        }
    }
    m_pWindow->ListSetCurSel(IDC_PLUGIN_LIST, chosen);
    // On Windows, selecting an entry from code sends no change notification, so the handler is
    // called directly.
    OnSelectionChange();
}

const std::string* CServerDialog::EntryPath(int32_t index) {
    intptr_t data = m_pWindow->ListGetItemData(IDC_PLUGIN_LIST, index);
    // 0 means no path is attached and -1 is the list's error value. The string still belongs to
    // the list entry.
    return data == 0 || data == -1 ? nullptr : reinterpret_cast<const std::string*>(data);
}

void CServerDialog::OnSelectionChange() {
    int32_t selected = m_pWindow->ListGetCurSel(IDC_PLUGIN_LIST);
    const std::string* entryPath = selected >= 0 ? EntryPath(selected) : nullptr;
    if (!entryPath) {
        return;
    }
    if (*entryPath != m_strPluginPath) {
        // A configuration belongs to one plug-in.
        m_strPluginPath = *entryPath;
        m_strConfig.clear();
    }
    // The old plug-in is removed completely before the next is loaded, so the dialog hosts one at
    // a time.
    TearDown();
    m_hPlugin = tarvex::platform::DynamicLibrary::LoadFromPath(m_strPluginPath);
    if (!m_hPlugin.IsLoaded()) {
        return;
    }
    m_pfnQueryPluginObject = reinterpret_cast<PFN_QueryPluginObject>(
        m_hPlugin.FindExport(TARVEX_EXPORT_QUERY_PLUGIN_OBJECT));
    m_pfnQueryPluginInfo = reinterpret_cast<PFN_QueryPluginInfo>(
        m_hPlugin.FindExport(TARVEX_EXPORT_QUERY_PLUGIN_INFO));
    auto initialize = reinterpret_cast<PFN_InitializePlugin>(
        m_hPlugin.FindExport(TARVEX_EXPORT_INITIALIZE_PLUGIN));
    // The order matters: initialize is called last, once all four exports are known to exist.
    bool bound = m_pfnQueryPluginObject && m_pfnQueryPluginInfo && initialize &&
                 m_hPlugin.FindExport(TARVEX_EXPORT_FINALIZE_PLUGIN) &&
                 initialize(m_strPluginPath.c_str()) != 0;
    if (!bound) {
        // Unloading here keeps TearDown from finalising a plug-in that was never initialised.
        m_hPlugin.Unload();
        m_pfnQueryPluginObject = nullptr;
        m_pfnQueryPluginInfo = nullptr;
        return;
    }
    auto* page = static_cast<CConfigPage*>(m_pfnQueryPluginObject(kPluginObjectServerPage));
    if (!page) {
        return; // the plug-in stays loaded without a page
    }
    // A copy, because the conversion from dialog units to window units is done in place.
    DialogRect area = kServerPageArea;
    m_pWindow->MapDialogUnits(&area);
    PluginRect rect{area.left, area.top, area.right, area.bottom};
    if (page->CreatePage(m_pWindow->GetNativeParent(), &rect, m_strConfig.c_str())) {
        m_pPage = page;
        m_strConfig.clear(); // the page holds the configuration now
    } else {
        // No page window was created, so the object is released without DestroyPage, and
        // m_strConfig keeps its string for OK.
        page->Release();
    }
}

// The page's code lives in the plug-in, so it is destroyed and released before the plug-in is
// finalised and unloaded. Clearing each pointer makes a repeated call harmless.
void CServerDialog::TearDown() {
    if (m_pPage) {
        m_pPage->DestroyPage();
        m_pPage->Release();
        m_pPage = nullptr;
    }
    if (m_hPlugin.IsLoaded()) {
        auto finalize = reinterpret_cast<PFN_FinalizePlugin>(
            m_hPlugin.FindExport(TARVEX_EXPORT_FINALIZE_PLUGIN));
        if (finalize) {
            finalize();
        }
        m_hPlugin.Unload();
    }
    m_pfnQueryPluginObject = nullptr;
    m_pfnQueryPluginInfo = nullptr;
}

void CServerDialog::FreeListEntries() {
    if (!m_pWindow) {
        return;
    }
    for (int32_t i = m_pWindow->ListGetCount(IDC_PLUGIN_LIST) - 1; i >= 0; --i) {
        delete EntryPath(i);
        // Cleared so that EntryPath returns null for this entry instead of a deleted string.
        m_pWindow->ListSetItemData(IDC_PLUGIN_LIST, i, 0);
    }
}

bool CServerDialog::TakeOverData() {
    // Without a page, m_strConfig still holds whatever was read from the settings, and that is
    // what OK stores again.
    if (m_pPage && m_pfnQueryPluginObject) {
        bool complete = false;
        if (ReadConfigString(*m_pPage, m_pfnQueryPluginObject, m_strConfig, complete) &&
            !complete) {
            m_pWindow->ShowMessage(kIncompleteMessage, nullptr, kMessageOk);
        }
    }
    // An empty string counts as no configuration, even from a page that reported itself complete;
    // the focus moves to the list and the dialog stays open.
    if (m_strConfig.empty()) {
        m_pWindow->SetItemFocus(IDC_PLUGIN_LIST);
        return false;
    }
    return true;
}

void CServerDialog::OnOK() {
    if (!TakeOverData()) {
        return;
    }
    // A setting that cannot be written must not look stored: the dialog stays open and says so.
    bool stored = m_app.WriteSetting(kTransportPathKey, m_strPluginPath) &&
                  m_app.WriteSetting(kTransportConfigKey, m_strConfig);
    if (!stored) {
        std::string text = "The settings could not be written to " + m_app.SettingsFile() + ".";
        m_pWindow->ShowMessage(text.c_str(), nullptr, kMessageOk | kMessageIconError);
        return;
    }
    m_pWindow->EndModal(kIdOk);
}
