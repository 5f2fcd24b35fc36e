#pragma once
// What Sealnet's server page (kind 3) and client page (kind 4) share beyond any plug-in's page
// (PluginPage.h): the key field with the identifier of the key file beside the plug-in, "Reload"
// that reads the file again, and the message when there is no key. Every connection is sealed, so
// there is no security choice: the configuration strings never carry an option word.
// Threads: the host's dialog thread only.
#include <cstdint>

#include "PluginPage.h"
#include "SealnetKeyStore.h"
#include "VelnetSettings.h"

namespace tarvex::sealnet {

class CSealnetPage : public transport::CPluginPage {
public:
    // --- CConfigPage ---------------------------------------------------------------------------
    // The address fields alone: every connection is sealed, whatever the string said before.
    int32_t GetConfigString(CPluginString* out) override;

    // --- CDialogHandler ------------------------------------------------------------------------
    int32_t OnCommand(CDialogWindow* window, int32_t id, int32_t code) override;

protected:
    CSealnetPage(const DialogTemplate& dialog, transport::PageAddressFields fields,
                 const velnet::VelnetSettings& settings, SealnetKeyStore& keys);
    ~CSealnetPage() override;

    void* ResourceModule() const override;
    void InitPage(CDialogWindow* window, const char* config) override;

    // The message for a page without a key.
    virtual const char* NoKeyMessage() const = 0;
    // The server page's "(re)Generate" button; the client page has none.
    virtual bool HasGenerateButton() const = 0;

private:
    // Reads the key file's identifier into the key field; the no-key message when there is none.
    void OnReload(CDialogWindow* window);
    void OnGenerate(CDialogWindow* window);
    // Writes the stored key's identifier into the key field; false when there is no key.
    bool ShowKeyId(CDialogWindow* window);

    SealnetKeyStore& m_keys;
};

} // namespace tarvex::sealnet
