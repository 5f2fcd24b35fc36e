#pragma once
// What the server page (kind 3) and the client page (kind 4) share: the page's window, made as a
// child dialog of the host's window from the page's template; the security radio buttons and the
// key field; the key messages. The page keeps no copy of the configuration string: its controls
// hold the state, read back by GetConfigString.
//
// The page is both the plug-in object the host calls (CConfigPage) and the logic of its window
// (CDialogHandler). Threads: the host's dialog thread only.
#include <cstdint>
#include <string>

#include "CipherLibrary.h"
#include "TransportPlugin.h"
#include "VelnetSettings.h"
#include "dialogkit/DialogWindow.h"

namespace tarvex::velnet {

class CVelnetPage : public CConfigPage, public CDialogHandler {
public:
    CVelnetPage(const CVelnetPage&) = delete;
    CVelnetPage& operator=(const CVelnetPage&) = delete;

    // --- CConfigPage ---------------------------------------------------------------------------
    void Release() override;
    int32_t CreatePage(NativeParentWindow parent, const PluginRect* rect,
                       const char* config) override;
    int32_t DestroyPage() override;

    // --- CDialogHandler ------------------------------------------------------------------------
    int32_t OnInitDialog(CDialogWindow* window) override;
    int32_t OnCommand(CDialogWindow* window, int32_t id, int32_t code) override;
    int32_t OnSysCommand(CDialogWindow* window, int32_t command) override;
    void OnDestroy(CDialogWindow* window) override;

    // The page made as a child of a window of the kit itself, whatever the platform's parent
    // type: what CreatePage does where the parent is the kit's window (tests use it everywhere).
    int32_t CreateInKitWindow(CDialogWindow& parent, const DialogRect* rect, const char* config);

    // The page's window while it exists.
    CDialogWindow* Window() const { return m_pWindow; }

protected:
    CVelnetPage(const DialogTemplate& dialog, const VelnetSettings& settings,
                const CipherLibrary& cipher);
    virtual ~CVelnetPage();

    // Fills the address fields from the configuration string (null: none) and the settings.
    virtual void FillAddress(CDialogWindow* window, const char* config) = 0;
    // The message for a secure choice without an installed key.
    virtual const char* NoKeyMessage() const = 0;
    // The server page's "(re)Generate" button; the client page has none.
    virtual bool HasGenerateButton() const = 0;

    // The option the radio buttons choose: ";secureavail", ";secureonly" or "".
    std::string SecurityOption() const;
    // A field's text.
    std::string FieldText(int32_t id) const;
    // A field read as an unsigned number: 0 when its text is not one.
    static uint32_t ReadUnsigned(const std::string& text);

    const VelnetSettings& m_settings;

private:
    void OnSecureChoice(CDialogWindow* window, int32_t id);
    void OnGenerate(CDialogWindow* window);
    // Writes the installed key's identifier into the key field; false when there is no key.
    bool ShowKeyId(CDialogWindow* window);

    const DialogTemplate& m_template;
    const CipherLibrary& m_cipher;
    CDialogWindow* m_pWindow = nullptr;
    const char* m_pszInitConfig = nullptr; // the string CreatePage was given, during creation
};

} // namespace tarvex::velnet
