#pragma once
// Loading a shared library at run time and finding its exports by name.
#include <string>

namespace tarvex::platform {

// Owns one reference to a loaded library; the destructor unloads it. Move-only.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads the library from exactly this path. Check IsLoaded(); the system's error stays the last error.
    static DynamicLibrary LoadFromPath(const std::string& path);
    // Loads a library by bare file name through the system's library search, which never includes
    // the current directory (a planted library there must not be picked up).
    static DynamicLibrary LoadByName(const std::string& fileName);

    bool IsLoaded() const { return m_handle != nullptr; }
    // The address of an exported symbol, or null.
    void* FindExport(const char* name) const;
    // Unloads now; the object is empty afterwards. The last error is kept as it was.
    void Unload();

    // The platform's file ending of shared libraries: ".dll" or ".so".
    static const char* FileExtension();

private:
    explicit DynamicLibrary(void* handle) : m_handle(handle) {}
    void* m_handle = nullptr;
};

} // namespace tarvex::platform
