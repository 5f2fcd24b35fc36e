#pragma once
// CClientConfigDialog: what `TarvexQuery --configure` shows: a transport plug-in's client
// configuration page (object kind 4) in a small host dialog. OK takes the configuration string
// from the page; when the page says a required field is empty, the user is told and the dialog
// stays open. Cancel takes nothing. Written against the dialog kit, so the same logic runs on
// every renderer.
//
// Threads: the thread that calls Run only. The plug-in must be bound for the whole run.
#include <string>

#include "PluginModule.h"
#include "dialogkit/DialogWindow.h"

class CClientConfigDialog : public CDialogHandler {
public:
    enum class Outcome { Configured, Cancelled, NoPage, NotShown };

    // initialConfig: the string the page starts from; empty: the page's defaults.
    CClientConfigDialog(CPluginModule& plugin, std::string initialConfig);
    CClientConfigDialog(const CClientConfigDialog&) = delete;
    CClientConfigDialog& operator=(const CClientConfigDialog&) = delete;
    virtual ~CClientConfigDialog();

    // Runs the dialog modally; module: where the host dialog's resource is (null: the program).
    Outcome Run(void* module);
    // The configuration string the page gave on OK.
    const std::string& Config() const { return m_strConfig; }
    // Why the dialog could not be shown (NotShown).
    const std::string& Error() const { return m_strError; }

    int32_t OnInitDialog(CDialogWindow* window) override;
    int32_t OnCommand(CDialogWindow* window, int32_t id, int32_t code) override;
    int32_t OnSysCommand(CDialogWindow* window, int32_t command) override;
    void OnDestroy(CDialogWindow* window) override;

private:
    void TearDownPage();

    CPluginModule& m_plugin;
    std::string m_strInitial;
    std::string m_strConfig;
    std::string m_strError;
    CConfigPage* m_pPage = nullptr;
    bool m_bNoPage = false;
};
