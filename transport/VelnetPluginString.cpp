#include "VelnetPluginString.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tarvex::velnet {

CVelnetPluginString* CVelnetPluginString::New() {
    return new (std::nothrow) CVelnetPluginString();
}

CVelnetPluginString* CVelnetPluginString::NewWithText(const char* text) {
    CVelnetPluginString* object = New();
    if (object && text && !object->SetText(text)) {
        object->Release();
        return nullptr;
    }
    return object;
}

CVelnetPluginString::~CVelnetPluginString() {
    std::free(m_text);
}

void CVelnetPluginString::Release() {
    delete this;
}

// The copy is made before the old text is freed, so text may point into this object's own buffer.
// Null clears the text and returns null.
const char* CVelnetPluginString::SetText(const char* text) {
    char* copy = nullptr;
    if (text) {
        size_t length = std::strlen(text);
        copy = static_cast<char*>(std::malloc(length + 1));
        if (copy) {
            std::memcpy(copy, text, length + 1);
        }
    }
    std::free(m_text);
    m_text = copy;
    return m_text;
}

} // namespace tarvex::velnet
