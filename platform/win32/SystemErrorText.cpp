/*
 * Looks up the message text for a Windows error code; the result is empty if none is found.
 */
#include "platform/SystemErrorText.h"

#include <windows.h>

namespace tarvex::platform {

std::string GetSystemErrorText(uint32_t code) {
    // The network management codes have their texts in a module of their own.
    HMODULE messages = nullptr;
    if (code >= 2100 && code <= 2999) {
        messages = LoadLibraryExA("netmsg.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    // With a module loaded, its messages are searched before the system's. Inserts such as %1 stay
    // in the text, because no arguments are supplied.
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                  FORMAT_MESSAGE_FROM_SYSTEM | (messages ? FORMAT_MESSAGE_FROM_HMODULE : 0);
    char* buffer = nullptr;
    DWORD length = FormatMessageA(flags, messages, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text;
    if (length && buffer) {
        text.assign(buffer, length);
    }
    // FormatMessageA allocated this buffer itself, so it goes back through LocalFree.
    if (buffer) {
        LocalFree(buffer);
    }
    if (messages) {
        FreeLibrary(messages);
    }
    return text;
}

} // namespace tarvex::platform
