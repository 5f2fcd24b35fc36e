/*
 * Finds the file of the running program through /proc and that of a loaded module through the
 * dynamic linker's record for an address inside it. Failure gives an empty string.
 */
#include "platform/ModulePath.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace tarvex::platform {

std::string ProgramFilePath() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return std::string();
    }
    // readlink does not terminate the buffer, so the length has to be passed.
    return std::string(buffer, static_cast<size_t>(length));
}

std::string ModuleFilePathOf(const void* addressInModule) {
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(addressInModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) ||
        !info.dli_fname) {
        return std::string();
    }
    // The main program's link map has an empty name; dli_fname then holds argv[0] at best.
    if (!map || !map->l_name || map->l_name[0] == '\0') {
        return ProgramFilePath();
    }
    char resolved[PATH_MAX];
    if (realpath(map->l_name, resolved)) {
        return resolved;
    }
    // If realpath fails, the linker's own name for the module is still returned.
    return map->l_name;
}

char PathSeparator() { return '/'; }

} // namespace tarvex::platform
