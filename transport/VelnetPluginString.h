#pragma once
// The text object (kind 0): holds one copy of a text, or none.
#include "PluginText.h"
#include "TransportPlugin.h"

namespace tarvex::velnet {

class CVelnetPluginString final : public CPluginString {
public:
    // A new empty text object, or null when memory runs out.
    static CVelnetPluginString* New();
    // A new text object holding a copy of text, or null when memory runs out.
    static CVelnetPluginString* NewWithText(const char* text);

    void Release() override;
    const char* GetText() override { return m_text; }
    const char* SetText(const char* text) override;

private:
    CVelnetPluginString() = default;
    ~CVelnetPluginString();
    char* m_text = nullptr;
};

using transport::WriteText;

} // namespace tarvex::velnet
