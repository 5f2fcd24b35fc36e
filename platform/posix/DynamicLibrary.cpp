#include "platform/DynamicLibrary.h"

#include <cerrno>
#include <dlfcn.h>
#include <utility>

namespace tarvex::platform {

DynamicLibrary::~DynamicLibrary() { Unload(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        Unload();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

DynamicLibrary DynamicLibrary::LoadFromPath(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return DynamicLibrary();
    }
    // A path without a slash would go through the library search; "exactly this path" means the
    // file the caller named, so make such a path explicit relative to the current directory.
    std::string exact = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(exact.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        errno = ENOENT;
    }
    return DynamicLibrary(handle);
}

DynamicLibrary DynamicLibrary::LoadByName(const std::string& fileName) {
    // dlopen with a bare name searches the run path, LD_LIBRARY_PATH, the cache and the system
    // directories; the current directory is not among them.
    if (fileName.empty() || fileName.find('/') != std::string::npos) {
        errno = EINVAL;
        return DynamicLibrary();
    }
    void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        errno = ENOENT;
    }
    return DynamicLibrary(handle);
}

void* DynamicLibrary::FindExport(const char* name) const {
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

void DynamicLibrary::Unload() {
    if (m_handle) {
        int saved = errno;
        dlclose(std::exchange(m_handle, nullptr));
        errno = saved;
    }
}

const char* DynamicLibrary::FileExtension() { return ".so"; }

} // namespace tarvex::platform
