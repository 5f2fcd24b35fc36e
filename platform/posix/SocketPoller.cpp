/*
 * Waits on a set of sockets, and on an optional wake signal, with one poll call. Wait builds the
 * pollfd array from the entries, polls until something happens or the time runs out, then writes
 * the outcome back into each entry.
 */
#include "platform/SocketPoller.h"

#include <cerrno>
#include <chrono>
#include <poll.h>

#include "SocketErrno.h"
#include "platform/SocketErrorCodes.h"

namespace tarvex::platform {

// Returns the number of entries with something to report, 0 on timeout or -1 on error. A wake does
// not count: if it alone fires, the result is 0 and m_wakeFired is true.
int32_t SocketPoller::Wait(int32_t timeoutMs) {
    // Entry i uses slot i and the wake signal takes the last slot; the loops below rely on this.
    size_t count = m_entries.size() + (m_wake ? 1 : 0);
    m_scratch.resize(count * sizeof(pollfd));
    auto* fds = reinterpret_cast<pollfd*>(m_scratch.data());
    for (size_t i = 0; i < m_entries.size(); ++i) {
        short events = 0;
        if (m_entries[i].wanted & kSocketReadable) {
            events |= POLLIN;
        }
        if (m_entries[i].wanted & kSocketWritable) {
            events |= POLLOUT;
        }
        fds[i] = pollfd{static_cast<int>(static_cast<intptr_t>(m_entries[i].handle)), events, 0};
        // Cleared before polling, so a failed wait leaves no results from the previous one.
        m_entries[i].happened = 0;
    }
    if (m_wake) {
        fds[count - 1] = pollfd{static_cast<int>(m_wake->m_read), POLLIN, 0};
    }
    m_wakeFired = false;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int result;
    for (;;) {
        // Recomputed on each pass so that signals do not stretch the wait: interrupted after 200
        // ms of 500, poll gets about 300. A negative timeout waits without limit and ignores the
        // deadline.
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        result = poll(fds, count, wait);
        if (result >= 0 || errno != EINTR) {
            break;
        }
    }
    if (result < 0) {
        SetLastSocketErrorFromErrno();
        return -1;
    }
    int32_t ready = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        short revents = fds[i].revents;
        int32_t wanted = m_entries[i].wanted;
        int32_t happened = 0;
        if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Whatever was asked for will not block now: the next call reports what went wrong.
            happened |= wanted & (kSocketReadable | kSocketWritable);
        }
        if ((wanted & kSocketReadable) && (revents & POLLIN)) {
            happened |= kSocketReadable;
        }
        if ((wanted & kSocketWritable) && (revents & POLLOUT)) {
            happened |= kSocketWritable;
        }
        m_entries[i].happened = happened;
        ready += happened != 0;
    }
    // The signal is not drained here; until it is reset, later waits return at once.
    if (m_wake && (fds[count - 1].revents & POLLIN)) {
        m_wakeFired = true;
    }
    return ready;
}

} // namespace tarvex::platform
