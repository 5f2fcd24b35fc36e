// The zero-terminated form of WideToAnsi, on top of each platform's counted conversion.
#include "platform/AnsiText.h"

namespace tarvex::platform {

std::string WideToAnsi(const char16_t* text) {
    std::string result;
    if (text) {
        size_t length = 0;
        while (text[length] != 0) {
            ++length;
        }
        WideToAnsi(text, length, result);
    }
    return result;
}

} // namespace tarvex::platform
