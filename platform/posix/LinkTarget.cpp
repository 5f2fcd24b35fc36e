/*
 * Follows symbolic links one at a time with lstat and readlink rather than realpath, which fails
 * when the last file does not exist; here that name is simply returned.
 */
#include "LinkTarget.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex::platform {

std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int depth = 0; depth < 16; ++depth) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        char target[PATH_MAX];
        ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            return current;
        }
        std::string next(target, static_cast<size_t>(length));
        // /app/key linking to ../etc/key becomes /app/../etc/key; the kernel resolves the dots.
        if (next[0] != '/') {
            size_t slash = current.find_last_of('/');
            next =
                (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + next;
        }
        current = next;
    }
    return path;
}

} // namespace tarvex::platform
