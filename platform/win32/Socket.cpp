#include "platform/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>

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

SOCKET HandleOf(uintptr_t handle) {
    return static_cast<SOCKET>(handle);
}

// How long one wait inside a blocking call lasts at most before it looks whether the socket was
// closed. Winsock has no signal that wakes a select on a handle that stays open (shutting a
// socket down wakes nothing on Windows), and closing the handle under a waiting thread would let
// the number be reused under it; so no call blocks in the system for longer than this.
constexpr int32_t kWakeSliceMs = 50;

// Whole milliseconds until the deadline, never negative.
int32_t Remaining(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    return left > 0 ? static_cast<int32_t>(left) : 0;
}

bool WouldBlock() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

} // namespace

// Counts the calling operation as a user of the socket for as long as it runs; the handle is
// closed only after the last user has left. Every handle is non-blocking in the system; the
// blocking behaviour that a caller asked for is made here, by waits in slices that notice a Close.
class SocketUse {
public:
    explicit SocketUse(Socket& socket) : m_socket(socket), m_entered(socket.m_gate.Enter()) {
        if (m_entered) {
            m_handle = HandleOf(socket.m_handle.load(std::memory_order_acquire));
        } else {
            WSASetLastError(socket_error::kNotSocket);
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
    SOCKET handle() const { return m_handle; }

    // Waits for the events (readable 1, writable 2; withExceptions adds the exception set, 0x14)
    // at most timeoutMs (-1: no limit), in slices. -1 with 10038 once the socket was closed, else
    // as select: -1 error, 0 time-out, or the bits that happened.
    int32_t Wait(int32_t events, bool withExceptions, int32_t timeoutMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (!m_socket.IsOpen()) {
                WSASetLastError(socket_error::kNotSocket);
                return -1;
            }
            int32_t slice = kWakeSliceMs;
            if (timeoutMs >= 0) {
                int32_t left = Remaining(deadline);
                slice = left < slice ? left : slice;
            }
            fd_set readable, writable, failed;
            FD_ZERO(&readable);
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            if (events & kSocketReadable) {
                FD_SET(m_handle, &readable);
            }
            if (events & kSocketWritable) {
                FD_SET(m_handle, &writable);
            }
            if (withExceptions) {
                FD_SET(m_handle, &failed);
            }
            timeval wait{slice / 1000, (slice % 1000) * 1000};
            int result = select(0, &readable, &writable, &failed, &wait);
            if (!m_socket.IsOpen()) {
                WSASetLastError(socket_error::kNotSocket);
                return -1;
            }
            if (result < 0) {
                return -1;
            }
            if (result > 0) {
                int32_t happened = 0;
                if (FD_ISSET(m_handle, &readable)) {
                    happened |= kSocketReadable;
                }
                if (FD_ISSET(m_handle, &writable)) {
                    happened |= kSocketWritable;
                }
                if (FD_ISSET(m_handle, &failed)) {
                    happened |= kSocketException;
                }
                return happened;
            }
            if (timeoutMs >= 0 && Remaining(deadline) == 0) {
                return 0;
            }
        }
    }

private:
    Socket& m_socket;
    bool m_entered;
    SOCKET m_handle = INVALID_SOCKET;
};

namespace {
// Makes a fresh handle non-blocking in the system and not inherited by processes we start.
bool PrepareHandle(SOCKET handle) {
    SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
    u_long mode = 1;
    return ioctlsocket(handle, FIONBIO, &mode) == 0;
}
} // namespace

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
    int saved = WSAGetLastError();
    if (closesocket(HandleOf(handle)) != 0) {
        return -1; // the close's own error stays
    }
    WSASetLastError(saved);
    return 0;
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
        // A thread woken by an earlier Close is still inside; its handle is not closed yet.
        WSASetLastError(socket_error::kInProgress);
        return false;
    }
    SOCKET handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET) {
        return false;
    }
    if (!PrepareHandle(handle)) {
        int error = WSAGetLastError();
        closesocket(handle);
        WSASetLastError(error);
        return false;
    }
    Adopt(static_cast<uintptr_t>(handle));
    return true;
}

int32_t Socket::Close(bool shutdownFirst) {
    if (!m_gate.Enter()) {
        WSASetLastError(socket_error::kNotSocket);
        return -1;
    }
    (void)m_gate.Shut(); // we are inside, so the release falls to the last one out
    if (shutdownFirst) {
        int saved = WSAGetLastError();
        ::shutdown(HandleOf(m_handle.load(std::memory_order_acquire)), SD_BOTH);
        WSASetLastError(saved);
    }
    // Threads inside notice the shut gate within one wait slice and leave; the last one out
    // closes the handle.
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
    BOOL option = value != 0;
    return setsockopt(use.handle(), IPPROTO_TCP, TCP_NODELAY,
                      reinterpret_cast<const char*>(&option), sizeof option) == 0;
}

bool Socket::SetNonBlocking(bool nonBlocking) {
    SocketUse use(*this);
    if (!use) {
        return false;
    }
    // The handle stays non-blocking in the system; this only chooses how our calls behave.
    m_nonBlocking = nonBlocking;
    return true;
}

bool Socket::SetExclusiveAddressUse() {
    SocketUse use(*this);
    if (!use) {
        return false;
    }
    BOOL option = TRUE;
    return setsockopt(use.handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                      reinterpret_cast<const char*>(&option), sizeof option) == 0;
}

bool Socket::BindTo(const SocketAddress& local) {
    SocketUse use(*this);
    if (!use) {
        return false;
    }
    sockaddr_in address = ToNative(local);
    if (bind(use.handle(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return true;
    }
    // A port that another socket holds exclusively is refused as an access error; for a stream
    // socket it means what it means everywhere else: the address is in use.
    if (WSAGetLastError() == WSAEACCES) {
        WSASetLastError(WSAEADDRINUSE);
    }
    return false;
}

bool Socket::Listen(int32_t backlog) {
    SocketUse use(*this);
    if (!use) {
        return false;
    }
    return listen(use.handle(), backlog) == 0;
}

Socket::AcceptResult Socket::Accept(Socket& into, SocketAddress* peer) {
    SocketUse use(*this);
    if (!use) {
        return AcceptResult::kFailed;
    }
    sockaddr_in address{};
    SOCKET handle;
    for (;;) {
        int length = sizeof address;
        handle = accept(use.handle(), reinterpret_cast<sockaddr*>(&address), &length);
        if (handle != INVALID_SOCKET || !WouldBlock() || m_nonBlocking) {
            break;
        }
        if (use.Wait(kSocketReadable, false, -1) < 0) {
            return AcceptResult::kFailed;
        }
    }
    if (handle == INVALID_SOCKET) {
        int error = WSAGetLastError();
        return (error == WSAEWOULDBLOCK || error == WSAECONNRESET) ? AcceptResult::kNoneWaiting
                                                                   : AcceptResult::kFailed;
    }
    if (!PrepareHandle(handle)) {
        int error = WSAGetLastError();
        closesocket(handle);
        WSASetLastError(error);
        return AcceptResult::kFailed;
    }
    if (into.IsOpen()) {
        into.Close(true);
    }
    if (peer) {
        *peer = FromNative(address);
    }
    into.Adopt(static_cast<uintptr_t>(handle));
    return AcceptResult::kAccepted;
}

bool Socket::Connect(const SocketAddress& to, int32_t timeoutMs) {
    SocketUse use(*this);
    if (!use) {
        return false;
    }
    sockaddr_in address = ToNative(to);
    if (connect(use.handle(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return true;
    }
    if (!WouldBlock()) {
        return false;
    }
    // Under way: success shows as writable, failure as an exceptional condition.
    int ready = use.Wait(kSocketWritable, true, timeoutMs);
    if (ready < 0) {
        return false;
    }
    if (ready == 0) {
        WSASetLastError(socket_error::kTimedOut);
        return false;
    }
    if (ready & kSocketException) {
        int code = 0;
        int length = sizeof code;
        getsockopt(use.handle(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length);
        WSASetLastError(code != 0 ? code : socket_error::kConnectionRefused);
        return false;
    }
    return true;
}

int32_t Socket::Send(const void* data, int32_t length) {
    return SendWithin(data, length, -1, false);
}

int32_t Socket::SendPiece(const void* data, int32_t length, bool moreFollows) {
    return SendWithin(data, length, -1, moreFollows);
}

int32_t Socket::SendWithin(const void* data, int32_t length, int32_t timeoutMs, bool) {
    SocketUse use(*this);
    if (!use) {
        return -1;
    }
    if (length < 0 || timeoutMs < -1) {
        WSASetLastError(socket_error::kInvalidArgument);
        return -1;
    }
    if (m_nonBlocking) {
        return send(use.handle(), static_cast<const char*>(data), length, 0);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const char* bytes = static_cast<const char*>(data);
    int32_t sent = 0;
    do {
        if (sent > 0 && timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
            // The peer takes the bytes, but too slowly to have them all within the bound.
            WSASetLastError(socket_error::kTimedOut);
            return sent;
        }
        int result = send(use.handle(), bytes + sent, length - sent, 0);
        if (result != SOCKET_ERROR) {
            sent += result;
            continue;
        }
        if (!WouldBlock()) {
            return sent > 0 ? sent : -1;
        }
        int ready = use.Wait(kSocketWritable, false, timeoutMs < 0 ? -1 : Remaining(deadline));
        if (ready <= 0) {
            if (ready == 0) {
                WSASetLastError(socket_error::kTimedOut);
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
    return send(use.handle(), static_cast<const char*>(data), length < 0 ? 0 : length, MSG_OOB);
}

int32_t Socket::Receive(void* buffer, int32_t length) {
    if (m_nonBlocking) {
        SocketUse use(*this);
        if (!use) {
            return -1;
        }
        return recv(use.handle(), static_cast<char*>(buffer), length, 0);
    }
    return ReceiveWithin(buffer, length, -1);
}

int32_t Socket::ReceiveWithin(void* buffer, int32_t length, int32_t timeoutMs) {
    SocketUse use(*this);
    if (!use) {
        return -1;
    }
    if (length < 0 || timeoutMs < -1) {
        WSASetLastError(socket_error::kInvalidArgument);
        return -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int result = recv(use.handle(), static_cast<char*>(buffer), length, 0);
        if (result != SOCKET_ERROR || !WouldBlock()) {
            return result;
        }
        // Readable alone: urgent data is not data.
        int ready = use.Wait(kSocketReadable, false, timeoutMs < 0 ? -1 : Remaining(deadline));
        if (ready <= 0) {
            if (ready == 0) {
                WSASetLastError(socket_error::kTimedOut);
            }
            return -1;
        }
    }
}

int32_t Socket::WaitFor(int32_t events, int32_t timeoutMs) {
    SocketUse use(*this);
    if (!use) {
        return -1;
    }
    if (timeoutMs < -1) {
        WSASetLastError(socket_error::kInvalidArgument);
        return -1;
    }
    return use.Wait(events, true, timeoutMs);
}

int32_t Socket::BytesAvailable() {
    SocketUse use(*this);
    if (!use) {
        return -1;
    }
    u_long count = 0;
    if (ioctlsocket(use.handle(), FIONREAD, &count) != 0) {
        return -1;
    }
    return static_cast<int32_t>(count);
}

namespace {
bool ReadAddress(SOCKET handle, bool remote, SocketAddress& out) {
    sockaddr_in address{};
    int length = sizeof address;
    int result = remote ? getpeername(handle, reinterpret_cast<sockaddr*>(&address), &length)
                        : getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
    if (result != 0) {
        return false;
    }
    if (address.sin_family != AF_INET) {
        WSASetLastError(socket_error::kAddressFamilyNotSupported);
        return false;
    }
    if (!remote && address.sin_port == 0) {
        WSASetLastError(socket_error::kInvalidArgument);
        return false;
    }
    out = FromNative(address);
    return true;
}
} // namespace

bool Socket::LocalAddress(SocketAddress& address) {
    SocketUse use(*this);
    return use && ReadAddress(use.handle(), false, address);
}

bool Socket::RemoteAddress(SocketAddress& address) {
    SocketUse use(*this);
    return use && ReadAddress(use.handle(), true, address);
}

} // namespace tarvex::platform
