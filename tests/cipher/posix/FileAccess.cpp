/*
 * Tells whether a file's mode is exactly that of an owner-only file, opens a file up for the
 * opposite case, and holds a directory unwritable for as long as an object lives. The constructor
 * changes the directory and then tries to create a file in it; m_whyNot stays empty only if that
 * attempt fails as wanted. Restore undoes the change by the same means that made it.
 */
#include "FileAccess.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex::cipher::test {

namespace {

constexpr int kByMode = 1;
constexpr int kByImmutableFlag = 2;

bool SetImmutable(const std::filesystem::path& directory, bool on) {
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    // The present flags are read first so that only the immutable bit changes and the others are
    // written back as they were.
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}

} // namespace

std::string AccessBeyondOwner(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return "cannot stat: " + std::string(std::strerror(errno));
    }
    // Only the nine permission bits decide: 0640 is reported as "mode 0640", and so is a stricter
    // 0400 as "mode 0400".
    if ((info.st_mode & 0777) == 0600) {
        return std::string();
    }
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return std::string("mode ") + mode;
}

bool OpenToEveryone(const std::filesystem::path& path) {
    return chmod(path.c_str(), 0644) == 0;
}

UnwritableDirectory::UnwritableDirectory(std::filesystem::path directory)
    : m_directory(std::move(directory)) {
    // Mode bits do not bind root (CAP_DAC_OVERRIDE); the immutable flag does, where the file
    // system has it and the process may set it (CAP_LINUX_IMMUTABLE).
    if (geteuid() != 0) {
        m_changed = chmod(m_directory.c_str(), 0555) == 0;
        m_how = kByMode;
    } else {
        m_changed = SetImmutable(m_directory, true);
        m_how = kByImmutableFlag;
    }
    if (!m_changed) {
        m_whyNot =
            "cannot make " + m_directory.string() +
            " unwritable here: " + std::string(std::strerror(errno)) +
            (geteuid() == 0 ? " (running as root, where only the immutable flag binds)" : "");
        return;
    }
    // A successful change is no proof, so a real create is tried. If it succeeds, m_changed stays
    // true and Restore still has work to do.
    std::filesystem::path probe = m_directory / "probe";
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
        m_whyNot = "the directory still takes new files after being made unwritable";
    }
}

UnwritableDirectory::~UnwritableDirectory() {
    Restore();
}

void UnwritableDirectory::Restore() {
    // Makes a second call harmless, as when the destructor follows an explicit Restore.
    if (!m_changed) {
        return;
    }
    if (m_how == kByMode) {
        chmod(m_directory.c_str(), 0700);
    } else {
        SetImmutable(m_directory, false);
    }
    m_changed = false;
}

} // namespace tarvex::cipher::test
