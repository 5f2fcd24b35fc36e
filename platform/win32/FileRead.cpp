/*
 * Reads up to capacity bytes from the start of a file, looping because one read may return less;
 * false means only that the file could not be opened.
 */
#include "platform/FileRead.h"

#include <windows.h>

namespace tarvex::platform {

bool ReadFileStart(const std::string& path, void* buffer, size_t capacity, size_t& length) {
    length = 0;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    char* into = static_cast<char*>(buffer);
    while (length < capacity) {
        DWORD got = 0;
        // Capped at 256 MiB so the count fits a DWORD.
        DWORD want =
            static_cast<DWORD>(capacity - length > 0x10000000 ? 0x10000000 : capacity - length);
        if (!ReadFile(file, into + length, want, &got, nullptr) || got == 0) {
            break;
        }
        length += got;
    }
    // CloseHandle may change the last error, so it is saved.
    DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return true;
}

} // namespace tarvex::platform
