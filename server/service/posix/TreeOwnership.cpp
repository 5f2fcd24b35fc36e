/*
 * Looks for a place where a user other than root could change what the service uses. Each path is
 * first freed of links, then checked level by level up to "/", and the search ends at the first
 * level that fails. A refused path can be stored for the calling thread, with errno as the signal
 * that its text is to be fetched.
 */
#include "TreeOwnership.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ServerSettings.h"

namespace {

// The owner is tested first, since an owner can change the mode at will; a sticky directory of
// another user therefore still counts as writable. For root's own entries, mode 0775 passes with
// group 0 and fails with any other group.
bool WritableByOthers(const struct stat& info) {
    if (info.st_uid != 0) {
        return true;
    }
    if (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) {
        return false;
    }
    return (info.st_mode & S_IWOTH) || ((info.st_mode & S_IWGRP) && info.st_gid != 0);
}

// The path with its links resolved; a path that does not exist yet is resolved through the
// nearest directory above it that does, and a link whose file does not exist yet (a package links
// settings and keys to /etc before they are written) through the place it leads to: a link's own
// mode bits mean nothing.
std::string Resolve(const std::string& path, int depth = 0) {
    // pending followed by rest stays the same path while names move from one to the other. With
    // only /opt present, "/opt/a/b" leaves rest as "/b", then "/a/b", and the result is the real
    // path of /opt plus "/a/b".
    std::string pending = path;
    std::string rest;
    while (!pending.empty()) {
        char resolved[PATH_MAX];
        if (realpath(pending.c_str(), resolved)) {
            return std::string(resolved) + rest;
        }
        // The depth limit ends a loop of links; past it a link is handled like a missing name.
        // readlink writes no terminator, so the length bounds the target.
        ssize_t length = depth < 16 ? readlink(pending.c_str(), resolved, sizeof resolved - 1) : -1;
        if (length > 0) {
            std::string target(resolved, static_cast<size_t>(length));
            if (target[0] != '/') {
                // A relative target starts from the link's directory: "/a/b" leading to "c/d"
                // becomes "/a/c/d".
                target = pending.substr(0, pending.find_last_of('/') + 1) + target;
            }
            return Resolve(target, depth + 1) + rest;
        }
        size_t slash = pending.find_last_of('/');
        if (slash == std::string::npos || slash == 0) {
            return "/" + (slash == 0 ? pending.substr(1) : pending) + rest;
        }
        rest = pending.substr(slash) + rest;
        pending = pending.substr(0, slash);
    }
    return path;
}

} // namespace

std::string FindPathWritableByOthers(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::string current = Resolve(path);
        for (;;) {
            struct stat info;
            // A level that does not exist fails lstat and is passed over, so its parent decides.
            if (lstat(current.c_str(), &info) == 0 && WritableByOthers(info)) {
                return current;
            }
            if (current == "/" || current.empty()) {
                break;
            }
            size_t slash = current.find_last_of('/');
            current = slash == 0 || slash == std::string::npos ? "/" : current.substr(0, slash);
        }
    }
    return std::string();
}

std::vector<std::string> InstallTreePaths(const std::string& programFile,
                                          const std::string& programDirectory,
                                          const std::string& storedPluginPath) {
    std::vector<std::string> paths{programFile, ServerSettingsFile(programDirectory)};
    std::string network = programDirectory + "/Network";
    paths.push_back(network);
    if (DIR* directory = opendir(network.c_str())) {
        while (dirent* entry = readdir(directory)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                // Entries are listed one by one because the check only climbs and never looks
                // inside a directory.
                paths.push_back(network + "/" + name);
            }
        }
        closedir(directory);
    }
    if (!storedPluginPath.empty()) {
        paths.push_back(storedPluginPath);
    }
    return paths;
}

std::string WritableByOthersText(const std::string& path) {
    return path + " can be changed by users other than root, and the service runs as root with "
                  "what lies there. Give it and the directories above it to root, writable by "
                  "root alone (chown root:root, chmod go-w).";
}

namespace {
thread_local std::string t_notSafePath;
} // namespace

void SetInstallTreeNotSafe(const std::string& path) {
    t_notSafePath = path;
    // Set last, as copying the string may itself change errno.
    errno = kInstallTreeNotSafe;
}

std::string InstallTreeNotSafeText() {
    return WritableByOthersText(t_notSafePath);
}
