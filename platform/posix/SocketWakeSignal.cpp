/*
 * Wakes a polling thread through an eventfd counter. Signal adds one, which makes the descriptor
 * readable, and it stays so until Reset reads the counter back to zero.
 */
#include "platform/SocketWakeSignal.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

#include "SocketErrno.h"

namespace tarvex::platform {

SocketWakeSignal::~SocketWakeSignal() {
    if (m_read != kInvalid) {
        int saved = errno;
        close(static_cast<int>(m_read));
        errno = saved;
    }
}

bool SocketWakeSignal::Create() {
    if (m_read != kInvalid) {
        return true;
    }
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    // An eventfd is read and written through the same descriptor, so both members hold it and the
    // destructor closes it once.
    m_read = m_write = static_cast<uintptr_t>(fd);
    return true;
}

void SocketWakeSignal::Signal() {
    if (m_write == kInvalid) {
        return;
    }
    int saved = errno;
    uint64_t one = 1;
    // A full counter already means "signalled"; nothing else can go wrong worth reporting.
    [[maybe_unused]] ssize_t written = write(static_cast<int>(m_write), &one, sizeof one);
    errno = saved;
}

void SocketWakeSignal::Reset() {
    if (m_read == kInvalid) {
        return;
    }
    int saved = errno;
    uint64_t count;
    // One read takes the whole count, so three signals need one Reset. With nothing signalled, the
    // non-blocking read returns at once.
    [[maybe_unused]] ssize_t got = read(static_cast<int>(m_read), &count, sizeof count);
    errno = saved;
}

} // namespace tarvex::platform
