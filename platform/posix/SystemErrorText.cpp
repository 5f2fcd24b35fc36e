#include "platform/SystemErrorText.h"

#include <climits>
#include <cstring>

namespace tarvex::platform {

std::string GetSystemErrorText(uint32_t code) {
    // strerror_r makes up "Unknown error N" for codes the system does not know; those have no name.
    if (code > static_cast<uint32_t>(INT_MAX) || !strerrorname_np(static_cast<int>(code))) {
        return std::string();
    }
    char buffer[256];
    // The GNU strerror_r returns the text, in the buffer or in static storage.
    const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}

} // namespace tarvex::platform
