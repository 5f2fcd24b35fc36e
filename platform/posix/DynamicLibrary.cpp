#include "platform/DynamicLibrary.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <memory>
#include <unistd.h>
#include <utility>

namespace tarvex::platform {

DynamicLibrary DynamicLibrary::LoadFromPath(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return DynamicLibrary();
    }
    // A path without a slash would go through the library search; "exactly this path" means the
    // file the caller named, so a relative path is made absolute against the current directory.
    std::string exact = path;
    if (path.front() != '/') {
        std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
        exact = (cwd ? std::string(cwd.get()) : std::string(".")) + "/" + path;
    }
    void* handle = dlopen(exact.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlopen leaves no error code; tell a missing file from one that is no loadable library.
        errno = ::access(exact.c_str(), F_OK) == 0 ? ENOEXEC : ENOENT;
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
        return DynamicLibrary();
    }
    // Unless a search directory is relative: an empty or "." entry in LD_LIBRARY_PATH (or a
    // relative run path) reaches the current directory, and the library then carries a relative
    // name. Such a find is refused.
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name ||
        map->l_name[0] != '/') {
        dlclose(handle);
        errno = ENOENT;
        return DynamicLibrary();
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

const char* DynamicLibrary::FileExtension() {
    return ".so";
}

} // namespace tarvex::platform
