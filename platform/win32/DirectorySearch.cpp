/*
 * Lists the names, without their directory, that match a wildcard built from the extension;
 * subdirectories count too, and a failed search gives an empty list.
 */
#include "platform/DirectorySearch.h"

#include <windows.h>

namespace tarvex::platform {

std::vector<std::string> FindEntriesWithExtension(const std::string& directory,
                                                  const std::string& extension) {
    std::vector<std::string> names;
    std::string pattern = directory;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') {
        pattern += '\\';
    }
    // "C:\data" and ".txt" give "C:\data\*.txt"; the dot must come from the caller.
    pattern += "*" + extension;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        if (strcmp(data.cFileName, ".") != 0 && strcmp(data.cFileName, "..") != 0) {
            names.emplace_back(data.cFileName);
        }
    } while (FindNextFileA(search, &data));
    FindClose(search);
    return names;
}

} // namespace tarvex::platform
