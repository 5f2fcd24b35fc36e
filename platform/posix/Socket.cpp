#include "platform/Socket.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SocketErrno.h"
#include "platform/SocketErrorCodes.h"

namespace tarvex::platform {

namespace {

// Our address in host byte order to the system's, and back.
sockaddr_in ToNative(const SocketAddress& from) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(from.ipv4);
    address.sin_port = htons(from.port);
    return address;
}

SocketAddress FromNative(const sockaddr_in& address) {
    return SocketAddress{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

int FdOf(uintptr_t handle) {
    return static_cast<int>(static_cast<intptr_t>(handle));
}

// Milliseconds left until deadline, for poll (never negative).
int Remaining(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// poll() on one descriptor, resumed after signals with the time that is left.
int PollOne(int fd, short events, int timeoutMs, short& revents) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd entry{fd, events, 0};
        int result = poll(&entry, 1, timeoutMs < 0 ? -1 : Remaining(deadline));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        revents = entry.revents;
        return result;
    }
}

} // namespace

// Counts the calling operation as a user of the socket for as long as it runs, so that the
// descriptor is closed only after it has left (a Close meanwhile shuts the socket down to wake it).
class SocketUse {
public:
    explicit SocketUse(Socket& socket) : m_socket(socket), m_entered(socket.m_gate.Enter()) {
        if (m_entered) {
            m_fd = FdOf(socket.m_handle.load(std::memory_order_acquire));
        } else {
            SetLastSocketError(socket_error::kNotSocket);
        }
    }
    ~SocketUse() {
        if (m_entered && m_socket.m_gate.Leave()) {
            m_socket.ReleaseHandle();
        }
    }
    SocketUse(const SocketUse&) = delete;
    SocketUse& operator=(const SocketUse&) = delete;
    explicit operator bool() const { return m_entered; }
    int fd() const { return m_fd; }

private:
    Socket& m_socket;
    bool m_entered;
    int m_fd = -1;
};

Socket::~Socket() {
    if (IsOpen()) {
        Close(true);
    }
}

int32_t Socket::ReleaseHandle() {
    uintptr_t handle = m_handle.exchange(kInvalid, std::memory_order_acq_rel);
    if (handle == kInvalid) {
        return 0;
    }
    int saved = errno;
    int result = close(FdOf(handle));
    if (result != 0) {
        SetLastSocketErrorFromErrno();
    }
    errno = saved;
    return result == 0 ? 0 : -1;
}

void Socket::Adopt(uintptr_t handle) {
    m_handle.store(handle, std::memory_order_release);
    m_nonBlocking = false;
    m_gate.Open();
}

bool Socket::Create() {
    if (IsOpen()) {
        Close(true);
    }
    if (!m_gate.IsIdle()) {
        // A thread woken by an earlier Close is still inside; its descriptor is not closed yet.
        SetLastSocketError(socket_error::kInProgress);
        return false;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    Adopt(static_cast<uintptr_t>(fd));
    return true;
}

int32_t Socket::Close(bool /*shutdownFirst*/) {
    if (!m_gate.Enter()) {
        SetLastSocketError(socket_error::kNotSocket);
        return -1;
    }
    (void)m_gate.Shut(); // we are inside, so the release falls to the last one out
    // Closing a descriptor does not wake a thread blocked on it; shutting the socket down does,
    // and for a listening socket it ends the queue just as closing would.
    int saved = errno;
    ::shutdown(FdOf(m_handle.load(std::memory_order_acquire)), SHUT_RDWR);
    errno = saved;
    if (m_gate.Leave()) {
        return ReleaseHandle();
    }
    return 0;
}

bool Socket::SetNoDelay(int32_t value) {
    SocketUse use(*this);
    if (!use) {
        return false;
    }
    int option = value;
    if (setsockopt(use.fd(), IPPROTO_TCP, TCP_NODELAY, &option, sizeof option) != 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    return true;
}

bool Socket::SetNonBlocking(bool nonBlocking) {
    SocketUse use(*this);
    if (!use) {
        return false;
    }
    int flags = fcntl(use.fd(), F_GETFL);
    if (flags < 0 ||
        fcntl(use.fd(), F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    m_nonBlocking = nonBlocking;
    return true;
}

bool Socket::SetExclusiveAddressUse() {
    // Without SO_REUSEPORT on both sockets, Linux never lets a second socket bind a port that a
    // live socket holds. SO_REUSEADDR only lets a restarted server bind over its own finished
    // connections still in TIME_WAIT, as Windows allows a listener by default; without it a
    // service restarted within a minute of serving a query could not open its port.
    SocketUse use(*this);
    if (!use) {
        return false;
    }
    int on = 1;
    return setsockopt(use.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool Socket::BindTo(const SocketAddress& local) {
    SocketUse use(*this);
    if (!use) {
        return false;
    }
    sockaddr_in address = ToNative(local);
    if (bind(use.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    return true;
}

bool Socket::Listen(int32_t backlog) {
    SocketUse use(*this);
    if (!use) {
        return false;
    }
    if (listen(use.fd(), backlog) != 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    return true;
}

Socket::AcceptResult Socket::Accept(Socket& into, SocketAddress* peer) {
    SocketUse use(*this);
    if (!use) {
        return AcceptResult::kFailed;
    }
    sockaddr_in address{};
    int fd;
    do {
        socklen_t length = sizeof address;
        fd = accept4(use.fd(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int error = errno;
        SetLastSocketErrorFromErrno();
        // A connection that was reset before we took it is simply gone; nothing else waits.
        return (error == EAGAIN || error == ECONNABORTED) ? AcceptResult::kNoneWaiting
                                                          : AcceptResult::kFailed;
    }
    if (into.IsOpen()) {
        into.Close(true);
    }
    if (peer) {
        *peer = FromNative(address);
    }
    into.Adopt(static_cast<uintptr_t>(fd));
    return AcceptResult::kAccepted;
}

bool Socket::Connect(const SocketAddress& to, int32_t timeoutMs) {
    SocketUse use(*this);
    if (!use) {
        return false;
    }
    sockaddr_in address = ToNative(to);
    int flags = fcntl(use.fd(), F_GETFL);
    bool bounded = timeoutMs >= 0;
    if (bounded && (flags < 0 || fcntl(use.fd(), F_SETFL, flags | O_NONBLOCK) != 0)) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    int result = connect(use.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    bool ok = result == 0;
    if (!ok && (errno == EINPROGRESS || errno == EINTR)) {
        // Under way: wait for it to finish (or for our time to run out, or for a Close).
        short revents = 0;
        int ready = PollOne(use.fd(), POLLOUT, bounded ? timeoutMs : -1, revents);
        int error = 0;
        socklen_t length = sizeof error;
        if (ready == 0) {
            SetLastSocketError(socket_error::kTimedOut);
        } else if (ready < 0) {
            SetLastSocketErrorFromErrno();
        } else if (!IsOpen()) {
            SetLastSocketError(socket_error::kNotSocket);
        } else if (getsockopt(use.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            SetLastSocketErrorFromErrno();
        } else if (error != 0) {
            SetLastSocketError(WinsockErrorFromErrno(error));
        } else {
            ok = true;
        }
    } else if (!ok) {
        SetLastSocketErrorFromErrno();
    }
    if (bounded) {
        fcntl(use.fd(), F_SETFL, flags);
    }
    return ok;
}

int32_t Socket::Send(const void* data, int32_t length) {
    return SendPiece(data, length, false);
}

int32_t Socket::SendPiece(const void* data, int32_t length, bool moreFollows) {
    SocketUse use(*this);
    if (!use) {
        return -1;
    }
    if (length < 0) {
        SetLastSocketError(socket_error::kInvalidArgument);
        return -1;
    }
    ssize_t result;
    do {
        result = send(use.fd(), data, static_cast<size_t>(length),
                      MSG_NOSIGNAL | (moreFollows ? MSG_MORE : 0));
    } while (result < 0 && errno == EINTR && IsOpen());
    if (result < 0) {
        SetLastSocketErrorFromErrno();
        return -1;
    }
    return static_cast<int32_t>(result);
}

int32_t Socket::Receive(void* buffer, int32_t length) {
    SocketUse use(*this);
    if (!use) {
        return -1;
    }
    if (length < 0) {
        SetLastSocketError(socket_error::kInvalidArgument);
        return -1;
    }
    ssize_t result;
    do {
        result = recv(use.fd(), buffer, static_cast<size_t>(length), 0);
    } while (result < 0 && errno == EINTR && IsOpen());
    if (result < 0) {
        SetLastSocketErrorFromErrno();
        return -1;
    }
    return static_cast<int32_t>(result);
}

int32_t Socket::ReceiveWithin(void* buffer, int32_t length, int32_t timeoutMs) {
    SocketUse use(*this);
    if (!use) {
        return -1;
    }
    if (length < 0 || timeoutMs < -1) {
        SetLastSocketError(socket_error::kInvalidArgument);
        return -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // What is there already is taken at once: a reader that keeps up with a fast stream makes
        // one system call per read, not a poll before each (as the Windows backend does).
        ssize_t result;
        do {
            result = recv(use.fd(), buffer, static_cast<size_t>(length), MSG_DONTWAIT);
        } while (result < 0 && errno == EINTR && IsOpen());
        if (result >= 0) {
            return static_cast<int32_t>(result);
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            SetLastSocketErrorFromErrno();
            return -1;
        }
        // Nothing yet (or only urgent data, which is not data): wait for readable alone.
        short revents = 0;
        int ready = PollOne(use.fd(), POLLIN, timeoutMs < 0 ? -1 : Remaining(deadline), revents);
        if (ready < 0) {
            SetLastSocketErrorFromErrno();
            return -1;
        }
        if (ready == 0) {
            SetLastSocketError(socket_error::kTimedOut);
            return -1;
        }
        if (revents & POLLNVAL) {
            SetLastSocketError(socket_error::kNotSocket);
            return -1;
        }
    }
}

int32_t Socket::SendWithin(const void* data, int32_t length, int32_t timeoutMs, bool moreFollows) {
    SocketUse use(*this);
    if (!use) {
        return -1;
    }
    if (length < 0 || timeoutMs < -1) {
        SetLastSocketError(socket_error::kInvalidArgument);
        return -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const char* bytes = static_cast<const char*>(data);
    int32_t sent = 0;
    do {
        if (sent > 0 && timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
            // The peer takes the bytes, but too slowly to have them all within the bound.
            SetLastSocketError(socket_error::kTimedOut);
            return sent;
        }
        ssize_t result = send(use.fd(), bytes + sent, static_cast<size_t>(length - sent),
                              MSG_NOSIGNAL | MSG_DONTWAIT | (moreFollows ? MSG_MORE : 0));
        if (result >= 0) {
            sent += static_cast<int32_t>(result);
            continue;
        }
        if (errno == EINTR && IsOpen()) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            SetLastSocketErrorFromErrno();
            return sent > 0 ? sent : -1;
        }
        short revents = 0;
        int ready = PollOne(use.fd(), POLLOUT, timeoutMs < 0 ? -1 : Remaining(deadline), revents);
        if (ready <= 0 || (revents & POLLNVAL)) {
            if (ready < 0) {
                SetLastSocketErrorFromErrno();
            } else {
                SetLastSocketError(ready == 0 ? socket_error::kTimedOut : socket_error::kNotSocket);
            }
            return sent > 0 ? sent : -1;
        }
    } while (sent < length);
    return sent;
}

int32_t Socket::SendUrgent(const void* data, int32_t length) {
    SocketUse use(*this);
    if (!use) {
        return -1;
    }
    ssize_t result =
        send(use.fd(), data, static_cast<size_t>(length < 0 ? 0 : length), MSG_NOSIGNAL | MSG_OOB);
    if (result < 0) {
        SetLastSocketErrorFromErrno();
        return -1;
    }
    return static_cast<int32_t>(result);
}

int32_t Socket::WaitFor(int32_t events, int32_t timeoutMs) {
    SocketUse use(*this);
    if (!use) {
        return -1;
    }
    if (timeoutMs < -1) {
        SetLastSocketError(socket_error::kInvalidArgument);
        return -1;
    }
    short wanted = POLLPRI;
    if (events & kSocketReadable) {
        wanted |= POLLIN;
    }
    if (events & kSocketWritable) {
        wanted |= POLLOUT;
    }
    short revents = 0;
    int result = PollOne(use.fd(), wanted, timeoutMs, revents);
    if (result <= 0) {
        if (result < 0) {
            SetLastSocketErrorFromErrno();
        }
        return result;
    }
    if (revents & POLLNVAL) {
        SetLastSocketError(socket_error::kNotSocket);
        return -1;
    }
    // The readiness sets of select(): readable includes end of stream and errors, writable errors.
    int32_t happened = 0;
    if ((events & kSocketReadable) && (revents & (POLLIN | POLLHUP | POLLERR))) {
        happened |= kSocketReadable;
    }
    if ((events & kSocketWritable) && (revents & (POLLOUT | POLLERR))) {
        happened |= kSocketWritable;
    }
    if (revents & POLLPRI) {
        happened |= kSocketException;
    }
    return happened;
}

int32_t Socket::BytesAvailable() {
    SocketUse use(*this);
    if (!use) {
        return -1;
    }
    int count = 0;
    if (ioctl(use.fd(), FIONREAD, &count) != 0) {
        SetLastSocketErrorFromErrno();
        return -1;
    }
    return count;
}

namespace {
bool ReadAddress(int fd, bool remote, SocketAddress& out) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int result = remote ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                        : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (result != 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    if (address.sin_family != AF_INET) {
        SetLastSocketError(socket_error::kAddressFamilyNotSupported);
        return false;
    }
    if (!remote && address.sin_port == 0) {
        // Not bound yet; Winsock refuses to name such a socket, and so do we.
        SetLastSocketError(socket_error::kInvalidArgument);
        return false;
    }
    out = FromNative(address);
    return true;
}
} // namespace

bool Socket::LocalAddress(SocketAddress& address) {
    SocketUse use(*this);
    return use && ReadAddress(use.fd(), false, address);
}

bool Socket::RemoteAddress(SocketAddress& address) {
    SocketUse use(*this);
    return use && ReadAddress(use.fd(), true, address);
}

} // namespace tarvex::platform
