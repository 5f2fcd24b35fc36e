/*
 * Finds the file path of the running program or of the module containing a given address; failure
 * gives an empty string.
 */
#include "platform/ModulePath.h"

#include <windows.h>

namespace tarvex::platform {

namespace {
std::string FileNameOf(HMODULE module) {
    char buffer[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(module, buffer, sizeof buffer);
    // A path that does not fit returns the buffer size, so a truncated one is dropped.
    if (length == 0 || length >= sizeof buffer) {
        return std::string();
    }
    return std::string(buffer, length);
}
} // namespace

std::string ProgramFilePath() { return FileNameOf(nullptr); }

std::string ModuleFilePathOf(const void* addressInModule) {
    HMODULE module = nullptr;
    // The reference count is left unchanged, so there is nothing to free.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(addressInModule), &module)) {
        return std::string();
    }
    return FileNameOf(module);
}

char PathSeparator() { return '\\'; }

} // namespace tarvex::platform
