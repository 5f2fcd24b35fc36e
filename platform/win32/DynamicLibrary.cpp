#include "platform/DynamicLibrary.h"

#include <utility>
#include <windows.h>

namespace tarvex::platform {

DynamicLibrary DynamicLibrary::LoadFromPath(const std::string& path) {
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return DynamicLibrary();
    }
    return DynamicLibrary(reinterpret_cast<void*>(LoadLibraryA(path.c_str())));
}

DynamicLibrary DynamicLibrary::LoadByName(const std::string& fileName) {
    // A path would be loaded from where it points; this is for bare names only, as elsewhere.
    if (fileName.empty() || fileName.find_first_of("\\/") != std::string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return DynamicLibrary();
    }
    // The safe search: the application's directory, System32 and directories added by the process,
    // never the current directory.
    HMODULE module = LoadLibraryExA(fileName.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    return DynamicLibrary(reinterpret_cast<void*>(module));
}

void* DynamicLibrary::FindExport(const char* name) const {
    if (!m_handle) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

void DynamicLibrary::Unload() {
    if (m_handle) {
        DWORD saved = GetLastError();
        FreeLibrary(static_cast<HMODULE>(std::exchange(m_handle, nullptr)));
        SetLastError(saved);
    }
}

const char* DynamicLibrary::FileExtension() {
    return ".dll";
}

} // namespace tarvex::platform
