/*
 * Reads a file from its start until the buffer is full or the data ends, gathering short reads;
 * only a failed open returns false.
 */
#include "platform/FileRead.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarvex::platform {

bool ReadFileStart(const std::string& path, void* buffer, size_t capacity, size_t& length) {
    length = 0;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    char* into = static_cast<char*>(buffer);
    while (length < capacity) {
        ssize_t got = read(fd, into + length, capacity - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        length += static_cast<size_t>(got);
    }
    // close may change errno, so the value left by the loop is put back.
    int error = errno;
    close(fd);
    errno = error;
    return true;
}

} // namespace tarvex::platform
