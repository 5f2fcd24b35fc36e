#include "platform/AtomicFile.h"

#include "LinkTarget.h"
#include "platform/SecureRandom.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarvex::platform {

namespace {

// Owns one descriptor; Close reports whether the kernel accepted the last writes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            int saved = errno;
            ::close(m_fd);
            errno = saved;
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_fd; }
    bool Close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside path that no one else picks: a random suffix, created with O_EXCL.
bool CreateTemporary(const std::string& path, mode_t mode, std::string& tempPath, int& fd) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint32_t suffix = 0;
        if (!FillSecureRandom(&suffix, sizeof suffix)) {
            return false;
        }
        char tail[32];
        std::snprintf(tail, sizeof tail, ".tmp-%08x", static_cast<unsigned>(suffix));
        tempPath = path + tail;
        fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

bool WriteFileAtomically(const std::string& linkOrPath, const void* data, size_t size,
                         NewFileAccess access) {
    if (linkOrPath.empty()) {
        errno = ENOENT;
        return false;
    }
    // A link stays a link: the file it names gets the new content, made if it is missing.
    std::string path = FollowLinks(linkOrPath);
    // open() applies the umask to the default mode; 0600 is narrower than any umask makes it.
    mode_t mode = access == NewFileAccess::OwnerOnly ? 0600 : 0666;
    std::string tempPath;
    int rawFd = -1;
    if (!CreateTemporary(path, mode, tempPath, rawFd)) {
        return false;
    }
    FileDescriptor file(rawFd);
    bool written =
        WriteAll(file.Get(), static_cast<const uint8_t*>(data), size) && ::fsync(file.Get()) == 0;
    if (!file.Close() || !written || ::rename(tempPath.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(tempPath.c_str());
        errno = saved;
        return false;
    }
    // Make the rename itself durable; the new content is in place whatever this answers.
    int dirFd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        FileDescriptor directory(dirFd);
        ::fsync(directory.Get());
    }
    return true;
}

} // namespace tarvex::platform
