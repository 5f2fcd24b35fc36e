/*
 * Lists the entries of a directory whose names end in the extension, compared byte by byte, in the
 * order readdir gives them. A directory that cannot be opened yields an empty list, just like one
 * without matches.
 */
#include "platform/DirectorySearch.h"

#include <dirent.h>

#include <cstring>
#include <memory>

namespace tarvex::platform {

std::vector<std::string> FindEntriesWithExtension(const std::string& directory,
                                                  const std::string& extension) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
    if (!dir) {
        return names;
    }
    while (dirent* entry = readdir(dir.get())) {
        size_t length = strlen(entry->d_name);
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0 ||
            length < extension.size()) {
            continue;
        }
        // For "a.so" and ".so" the comparison starts at 4 - 3 = 1; the length test above keeps
        // this from being negative.
        if (extension.compare(0, extension.size(), entry->d_name + length - extension.size()) ==
            0) {
            names.emplace_back(entry->d_name);
        }
    }
    return names;
}

} // namespace tarvex::platform
