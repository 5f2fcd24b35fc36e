#include "platform/ProfileFile.h"

#include "LinkTarget.h"
#include "ProfileText.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace tarvex::platform {

namespace {

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Owns one file descriptor.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() {
        if (m_fd >= 0) {
            int saved = errno;
            ::close(m_fd);
            errno = saved;
        }
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    // Closes now; false when the kernel reports a failure of the writes it still held.
    bool Close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

enum class FileState { Read, Missing, Unreadable };

// Missing means the directory exists but the file does not; the system reads a default differently
// for a missing file and for a path it cannot open at all.
FileState ReadWholeFile(const std::string& path, std::string& text, struct stat& info) {
    text.clear();
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) {
        if (errno != ENOENT) {
            return FileState::Unreadable;
        }
        struct stat directory {};
        if (::stat(DirectoryOf(path).c_str(), &directory) != 0) {
            return FileState::Unreadable;
        }
        if (!S_ISDIR(directory.st_mode)) {
            errno = ENOTDIR;
            return FileState::Unreadable;
        }
        errno = ENOENT;
        return FileState::Missing;
    }
    if (::fstat(file.Get(), &info) != 0) {
        return FileState::Unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return FileState::Unreadable;
    }
    char chunk[8192];
    for (;;) {
        ssize_t count = ::read(file.Get(), chunk, sizeof chunk);
        if (count == 0) {
            return FileState::Read;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return FileState::Unreadable;
        }
        text.append(chunk, static_cast<size_t>(count));
    }
}

std::string ReadValue(const std::string& filePath, const char* section, const char* key,
                      const char* defaultValue, size_t bufferSize) {
    std::string text;
    struct stat info {};
    switch (ReadWholeFile(filePath, text, info)) {
    case FileState::Unreadable:
        return profile::DefaultAsItStands(defaultValue, bufferSize);
    case FileState::Missing:
        return profile::ReadDefault(defaultValue, bufferSize);
    case FileState::Read:
        break;
    }
    return profile::ReadEntry(text, section, key, defaultValue, bufferSize);
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// A new file beside target that nobody else has: a hidden name with a changing suffix, made with
// O_EXCL so an existing file or link of that name is never opened.
int CreateTemporaryBeside(const std::string& target, mode_t mode, std::string& tempPath) {
    static std::atomic<uint32_t> counter{0};
    std::string directory = DirectoryOf(target);
    size_t slash = target.find_last_of('/');
    std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 100);
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        uint32_t mix = static_cast<uint32_t>(now.tv_nsec) * 2654435761u ^
                       static_cast<uint32_t>(::getpid()) << 16 ^ counter.fetch_add(1);
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(mix));
        tempPath = directory + "/." + base + suffix;
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Writes content to a temporary file beside target and renames it over target. An existing file's
// owner and permission bits carry over; until they are set the temporary is its owner's only.
bool ReplaceFile(const std::string& target, std::string_view content, const struct stat* old) {
    std::string tempPath;
    UniqueFd file(CreateTemporaryBeside(target, old ? 0600 : 0666, tempPath));
    if (file.Get() < 0) {
        return false;
    }
    bool written = WriteAll(file.Get(), content);
    if (written && old) {
        if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
            // Only a privileged writer can hand the file back; anyone else becomes its owner, as
            // with any editor that saves by rename.
            (void)::fchown(file.Get(), old->st_uid, old->st_gid);
        }
        written = ::fchmod(file.Get(), old->st_mode & 07777) == 0;
    }
    written = written && ::fsync(file.Get()) == 0;
    bool closed = file.Close();
    if (!written || !closed || ::rename(tempPath.c_str(), target.c_str()) != 0) {
        int saved = errno;
        ::unlink(tempPath.c_str());
        errno = saved;
        return false;
    }
    // Make the rename durable too; the new content is in place whatever this answers.
    UniqueFd directory(::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() >= 0) {
        (void)::fsync(directory.Get());
    }
    return true;
}

// Serialises the read-modify-replace of all writers in this process.
std::mutex& WriterLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

std::string ReadProfileString(const std::string& filePath, const char* section, const char* key,
                              const char* defaultValue) {
    if (!section || !key) {
        return std::string(defaultValue ? defaultValue : "").substr(0, kProfileValueBufferSize - 1);
    }
    return ReadValue(filePath, section, key, defaultValue, kProfileValueBufferSize);
}

int32_t ReadProfileInt(const std::string& filePath, const char* section, const char* key,
                       int32_t defaultValue) {
    if (!section || !key) {
        return defaultValue;
    }
    std::string text = ReadValue(filePath, section, key, "", profile::kIntegerBufferSize);
    return text.empty() ? defaultValue : profile::ParseInteger(text);
}

bool WriteProfileString(const std::string& filePath, const char* section, const char* key,
                        const char* value) {
    if (filePath.empty()) {
        errno = ENOENT;
        return false;
    }
    if (!section || !profile::KeepsLineStructure(section, key, value)) {
        errno = EINVAL;
        return false;
    }
    std::lock_guard<std::mutex> guard(WriterLock());
    // A link is followed, so that the file it names is edited (or made) and the link stays a link.
    std::string target = FollowLinks(filePath);
    std::string text;
    struct stat info {};
    FileState state = ReadWholeFile(target, text, info);
    if (state == FileState::Unreadable) {
        return false;
    }
    bool exists = state == FileState::Read;
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;
    }
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
        errno = EILSEQ; // UTF-16: lines of single bytes would corrupt it
        return false;
    }
    std::optional<std::string> edited = profile::Edit(text, section, key, value);
    if (!edited) {
        return true;
    }
    return ReplaceFile(target, *edited, exists ? &info : nullptr);
}

} // namespace tarvex::platform