#pragma once
// CServerDialog: the program's face when a user starts it. One modal dialog (template 102) that
// explains the set-up steps, shows whether the service is installed and running, installs and
// removes it, lists the transport plug-ins found in the "Network" directory beside the program,
// hosts the chosen plug-in's server configuration page, and on OK stores the plug-in's path and
// configuration string in the server settings, which the service reads at its next start. The
// dialog never talks to a running service. Cancel stores nothing.
//
// The logic is written against the dialog kit's window interface, so every renderer (Win32, the
// terminal, the in-memory kit of the tests) runs this same code. Threads: the dialog's thread
// only; the plug-ins are called from it alone.
#include <cstdint>
#include <memory>
#include <string>

#include "AboutDialog.h"
#include "TransportPlugin.h"
#include "dialogkit/DialogWindow.h"
#include "platform/DynamicLibrary.h"

class CServerApp;

// The service operations the dialog uses: the application object's CService part, unless a test
// gives a stand-in.
class CServiceOperations {
public:
    virtual ~CServiceOperations() = default;
    virtual bool IsInstalled() = 0;
    virtual bool IsRunning() = 0;
    virtual bool Install() = 0;
    virtual bool Uninstall() = 0;
};

class CServerDialog final : public CDialogHandler {
public:
    // The service operations are the application's and the plug-in directory is the program's
    // "Network" directory unless given (tests).
    explicit CServerDialog(CServerApp& app, CServiceOperations* service = nullptr,
                           std::string pluginDirectory = std::string());
    ~CServerDialog();
    CServerDialog(const CServerDialog&) = delete;
    CServerDialog& operator=(const CServerDialog&) = delete;

    // --- CDialogHandler ------------------------------------------------------------------------
    int32_t OnInitDialog(CDialogWindow* window) override;
    int32_t OnCommand(CDialogWindow* window, int32_t id, int32_t code) override;
    int32_t OnSysCommand(CDialogWindow* window, int32_t command) override;
    void OnDestroy(CDialogWindow* window) override;

    // The plug-in directory with its trailing separator.
    const std::string& PluginDirectory() const { return m_strPluginDirectory; }
    // State the tests look at.
    const std::string& PluginPath() const { return m_strPluginPath; }
    const std::string& Config() const { return m_strConfig; }
    bool HasPlugin() const { return m_hPlugin.IsLoaded(); }
    bool HasPage() const { return m_pPage != nullptr; }

private:
    void RefreshServiceStatus();
    void SetTitleFromVersion();
    void FillPluginList();
    void OnSelectionChange();
    void TearDown();
    void FreeListEntries();
    // The data exchange of OK; true when a configuration string is held afterwards.
    bool TakeOverData();
    void OnOK();
    // The attached path of a list entry; null when it has none.
    const std::string* EntryPath(int32_t index);

    CServerApp& m_app;
    std::unique_ptr<CServiceOperations> m_ownService;
    CServiceOperations* m_pService;
    CDialogWindow* m_pWindow = nullptr;
    std::string m_strPluginDirectory;
    CAboutDialog m_about;

    std::string m_strPluginPath;
    std::string m_strConfig;
    PFN_QueryPluginObject m_pfnQueryPluginObject = nullptr;
    PFN_QueryPluginInfo m_pfnQueryPluginInfo = nullptr;
    tarvex::platform::DynamicLibrary m_hPlugin;
    CConfigPage* m_pPage = nullptr;
    int32_t m_hIcon;
};
