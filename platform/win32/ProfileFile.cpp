#include "platform/ProfileFile.h"

#include <cstring>
#include <windows.h>

// windows.h maps WriteProfileString to the system's win.ini writer; this file defines ours.
#undef WriteProfileString

namespace tarvex::platform {

namespace {

// A CR or LF would end the line early and start one of the caller's choosing (another key, another
// section); an "=" in a key would move part of the key into the value; a key line that begins with
// "[" reads back as a section's header once a "]" follows anywhere on it.
bool KeepsLineStructure(const char* section, const char* key, const char* value) {
    auto hasLineBreak = [](const char* text) { return text && std::strpbrk(text, "\r\n"); };
    auto opensSection = [](const char* text) {
        return text && text[std::strspn(text, " \t\v\f\x1a")] == '[';
    };
    return !hasLineBreak(section) && !hasLineBreak(key) && !hasLineBreak(value) &&
           !(key && std::strchr(key, '=')) && !opensSection(key);
}

} // namespace

std::string ReadProfileString(const std::string& filePath, const char* section, const char* key,
                              const char* defaultValue) {
    if (!section || !key) {
        // Null names would make the system list section or key names instead.
        return std::string(defaultValue ? defaultValue : "").substr(0, kProfileValueBufferSize - 1);
    }
    char buffer[kProfileValueBufferSize];
    DWORD length = GetPrivateProfileStringA(section, key, defaultValue ? defaultValue : "", buffer,
                                            sizeof buffer, filePath.c_str());
    return std::string(buffer, length < sizeof buffer ? length : sizeof buffer - 1);
}

int32_t ReadProfileInt(const std::string& filePath, const char* section, const char* key,
                       int32_t defaultValue) {
    if (!section || !key) {
        return defaultValue;
    }
    return static_cast<int32_t>(
        GetPrivateProfileIntA(section, key, defaultValue, filePath.c_str()));
}

bool WriteProfileString(const std::string& filePath, const char* section, const char* key,
                        const char* value) {
    if (!section || !KeepsLineStructure(section, key, value)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return WritePrivateProfileStringA(section, key, value, filePath.c_str()) != FALSE;
}

} // namespace tarvex::platform
