#include "PluginText.h"

namespace tarvex::transport {

bool WriteText(CPluginString* out, const char* text) {
    return out && out->SetText(text) != nullptr;
}

} // namespace tarvex::transport
