/*
 * Converts UTF-16 text to the system's ANSI code page, measuring first and then filling the
 * string. Empty or oversized input and failed conversions leave the output empty.
 */
#include "platform/AnsiText.h"

#include <climits>
#include <windows.h>

namespace tarvex::platform {

void WideToAnsi(const char16_t* text, size_t length, std::string& out) {
    out.clear();
    if (!text || length == 0 || length > static_cast<size_t>(INT_MAX)) {
        return;
    }
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(text);
    int count = static_cast<int>(length);
    // With an explicit length the count includes no terminator, so it is exactly the string's
    // size.
    int needed = WideCharToMultiByte(CP_ACP, 0, wide, count, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return;
    }
    out.resize(static_cast<size_t>(needed));
    int written = WideCharToMultiByte(CP_ACP, 0, wide, count, out.data(), needed, nullptr, nullptr);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
}

} // namespace tarvex::platform
