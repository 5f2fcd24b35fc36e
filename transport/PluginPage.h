#pragma once
// What every transport plug-in's configuration page shares: the page's window, made as a child
// dialog of the host's window from the page's template (on Windows from the resources of the
// plug-in's own module), its life as a plug-in object, and reading its fields back. The page keeps
// no copy of the configuration string: its controls hold the state, read back by GetConfigString.
//
// The address fields (a server page's port, a client page's host and port) work alike in every
// plug-in: filled from the configuration string with the settings as defaults, read back as "port"
// or "host:port", and shortened for the host's list (GetAddressText).
//
// The page is both the plug-in object the host calls (CConfigPage) and the logic of its window
// (CDialogHandler); a plug-in's page adds its controls' handling (OnCommand) and its strings.
// Threads: the host's dialog thread only.
#include <cstdint>
#include <string>

#include "TransportPlugin.h"
#include "VelnetSettings.h"
#include "dialogkit/DialogWindow.h"

namespace tarvex::transport {

// The control ids of a page's address fields: a server page has a port field only (hostId 0).
struct PageAddressFields {
    int32_t hostId;
    int32_t portId;
};

class CPluginPage : public CConfigPage, public CDialogHandler {
public:
    CPluginPage(const CPluginPage&) = delete;
    CPluginPage& operator=(const CPluginPage&) = delete;

    // --- CConfigPage ---------------------------------------------------------------------------
    void Release() override;
    int32_t CreatePage(NativeParentWindow parent, const PluginRect* rect,
                       const char* config) override;
    int32_t DestroyPage() override;
    int32_t GetAddressText(const char* config, CPluginString* out) override;

    // --- CDialogHandler ------------------------------------------------------------------------
    int32_t OnInitDialog(CDialogWindow* window) override;
    int32_t OnSysCommand(CDialogWindow* window, int32_t command) override;
    void OnDestroy(CDialogWindow* window) override;

    // The page made as a child of a window of the kit itself, whatever the platform's parent
    // type: what CreatePage does where the parent is the kit's window (tests use it everywhere).
    int32_t CreateInKitWindow(CDialogWindow& parent, const DialogRect* rect, const char* config);

    // The page's window while it exists.
    CDialogWindow* Window() const { return m_pWindow; }

protected:
    CPluginPage(const DialogTemplate& dialog, PageAddressFields fields,
                const velnet::VelnetSettings& settings);
    virtual ~CPluginPage();

    // The module whose resources hold the page's dialog (read on Windows only).
    virtual void* ResourceModule() const = 0;
    // Fills the controls while the dialog is being created, from the configuration string that
    // CreatePage was given (null: none).
    virtual void InitPage(CDialogWindow* window, const char* config) = 0;

    // Fills the address fields from the configuration string (null: none) and the settings.
    void FillAddress(CDialogWindow* window, const char* config);
    // The address fields as a configuration string, "port" or "host:port"; false when one of them
    // is empty.
    bool ReadAddress(std::string& config) const;

    // A field's text; empty without a window.
    std::string FieldText(int32_t id) const;
    // A field read as an unsigned number: 0 when its text is not one.
    static uint32_t ReadUnsigned(const std::string& text);

    const velnet::VelnetSettings& m_settings;

private:
    bool IsServerPage() const { return m_fields.hostId == 0; }

    const DialogTemplate& m_template;
    const PageAddressFields m_fields;
    CDialogWindow* m_pWindow = nullptr;
    const char* m_pszInitConfig = nullptr; // the string CreatePage was given, during creation
};

} // namespace tarvex::transport
