#pragma once
// What Velnet's server page (kind 3) and client page (kind 4) share beyond any plug-in's page
// (PluginPage.h): the security radio buttons and the key field of the cipher library's key, and
// the key messages. Threads: the host's dialog thread only.
#include <cstdint>
#include <string>

#include "CipherLibrary.h"
#include "PluginPage.h"
#include "VelnetSettings.h"

namespace tarvex::velnet {

class CVelnetPage : public transport::CPluginPage {
public:
    // --- CConfigPage ---------------------------------------------------------------------------
    // The address fields with the option the radio buttons choose.
    int32_t GetConfigString(CPluginString* out) override;

    // --- CDialogHandler ------------------------------------------------------------------------
    int32_t OnCommand(CDialogWindow* window, int32_t id, int32_t code) override;

protected:
    CVelnetPage(const DialogTemplate& dialog, transport::PageAddressFields fields,
                const VelnetSettings& settings, const CipherLibrary& cipher);
    ~CVelnetPage() override;

    void* ResourceModule() const override;
    void InitPage(CDialogWindow* window, const char* config) override;

    // The message for a secure choice without an installed key.
    virtual const char* NoKeyMessage() const = 0;
    // The server page's "(re)Generate" button; the client page has none.
    virtual bool HasGenerateButton() const = 0;

    // The option the radio buttons choose: ";secureavail", ";secureonly" or "".
    std::string SecurityOption() const;

private:
    void OnSecureChoice(CDialogWindow* window, int32_t id);
    void OnGenerate(CDialogWindow* window);
    // Writes the installed key's identifier into the key field; false when there is no key.
    bool ShowKeyId(CDialogWindow* window);

    const CipherLibrary& m_cipher;
};

} // namespace tarvex::velnet
