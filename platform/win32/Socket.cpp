#include "platform/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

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
} // namespace

// Counts the calling operation as a user of the socket for as long as it runs. On Windows a
// Close from another thread closes the handle at once (that is what wakes a blocked call); the
// user then finds the socket shut and never calls with the number again.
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

private:
    Socket& m_socket;
    bool m_entered;
    SOCKET m_handle = INVALID_SOCKET;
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
        WSASetLastError(socket_error::kInProgress);
        return false;
    }
    SOCKET handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET) {
        return false;
    }
    // Not inherited by processes that this one starts.
    SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
    Adopt(static_cast<uintptr_t>(handle));
    return true;
}

int32_t Socket::Close(bool shutdownFirst) {
    if (!m_gate.Enter()) {
        WSASetLastError(socket_error::kNotSocket);
        return -1;
    }
    (void)m_gate.Shut();
    if (shutdownFirst) {
        int saved = WSAGetLastError();
        ::shutdown(HandleOf(m_handle.load(std::memory_order_acquire)), SD_BOTH);
        WSASetLastError(saved);
    }
    // Shutting down does not wake a thread blocked in recv or select on Windows; closing the
    // handle does, so the socket is closed now, whoever is inside. Users find the gate shut after
    // they wake and never call with the number again.
    int32_t result = ReleaseHandle();
    if (m_gate.Leave()) {
        int32_t last = ReleaseHandle();
        result = result != 0 ? result : last;
    }
    return result;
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
    u_long mode = nonBlocking ? 1 : 0;
    if (ioctlsocket(use.handle(), FIONBIO, &mode) != 0) {
        return false;
    }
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
    int length = sizeof address;
    SOCKET handle = accept(use.handle(), reinterpret_cast<sockaddr*>(&address), &length);
    if (handle == INVALID_SOCKET) {
        int error = WSAGetLastError();
        return (error == WSAEWOULDBLOCK || error == WSAECONNRESET) ? AcceptResult::kNoneWaiting
                                                                   : AcceptResult::kFailed;
    }
    SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
    if (into.IsOpen()) {
        into.Close(true);
    }
    if (peer) {
        *peer = FromNative(address);
    }
    into.Adopt(static_cast<uintptr_t>(handle));
    into.m_nonBlocking = m_nonBlocking.load(); // Winsock hands the listener's mode on
    return AcceptResult::kAccepted;
}

bool Socket::Connect(const SocketAddress& to, int32_t timeoutMs) {
    SocketUse use(*this);
    if (!use) {
        return false;
    }
    sockaddr_in address = ToNative(to);
    if (timeoutMs < 0) {
        return connect(use.handle(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    u_long mode = 1;
    if (ioctlsocket(use.handle(), FIONBIO, &mode) != 0) {
        return false;
    }
    bool ok = connect(use.handle(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    int error = ok ? 0 : WSAGetLastError();
    if (!ok && error == WSAEWOULDBLOCK) {
        // Under way: success shows as writable, failure as an exceptional condition.
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(use.handle(), &writable);
        FD_SET(use.handle(), &failed);
        timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        int ready = select(0, nullptr, &writable, &failed, &wait);
        if (!IsOpen()) {
            error = socket_error::kNotSocket;
        } else if (ready == 0) {
            error = socket_error::kTimedOut;
        } else if (ready < 0) {
            error = WSAGetLastError();
        } else if (FD_ISSET(use.handle(), &failed)) {
            int code = 0;
            int length = sizeof code;
            getsockopt(use.handle(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length);
            error = code != 0 ? code : socket_error::kConnectionRefused;
        } else {
            ok = true;
            error = 0;
        }
    }
    mode = 0;
    if (IsOpen()) {
        ioctlsocket(use.handle(), FIONBIO, &mode);
    }
    if (!ok) {
        WSASetLastError(error);
    }
    return ok;
}

int32_t Socket::Send(const void* data, int32_t length) {
    SocketUse use(*this);
    if (!use) {
        return -1;
    }
    if (length <= 0 || m_nonBlocking) {
        return send(use.handle(), static_cast<const char*>(data), length, 0);
    }
    // A send blocked in the system is not ended by closing the handle under every Winsock (Wine's
    // is not), while a select is: wait for room first, and hand over small pieces, so that a Close
    // from another thread ends a Send whose peer reads nothing.
    constexpr int32_t kPiece = 4096;
    const char* bytes = static_cast<const char*>(data);
    int32_t sent = 0;
    while (sent < length) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(use.handle(), &writable);
        FD_SET(use.handle(), &failed);
        int ready = select(0, nullptr, &writable, &failed, nullptr);
        if (!IsOpen()) {
            WSASetLastError(socket_error::kNotSocket);
            return sent > 0 ? sent : -1;
        }
        if (ready < 0) {
            return sent > 0 ? sent : -1;
        }
        int32_t piece = length - sent < kPiece ? length - sent : kPiece;
        int result = send(use.handle(), bytes + sent, piece, 0);
        if (result == SOCKET_ERROR) {
            return sent > 0 ? sent : -1;
        }
        sent += result;
    }
    return sent;
}

int32_t Socket::SendPiece(const void* data, int32_t length, bool /*moreFollows*/) {
    return Send(data, length);
}

int32_t Socket::Receive(void* buffer, int32_t length) {
    SocketUse use(*this);
    if (!use) {
        return -1;
    }
    return recv(use.handle(), static_cast<char*>(buffer), length, 0);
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
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (events & kSocketReadable) {
        FD_SET(use.handle(), &readable);
    }
    if (events & kSocketWritable) {
        FD_SET(use.handle(), &writable);
    }
    FD_SET(use.handle(), &failed);
    timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int result = select(0, &readable, &writable, &failed, timeoutMs == -1 ? nullptr : &wait);
    if (!IsOpen()) {
        // Closed by another thread meanwhile; whatever select saw belongs to a closed handle.
        WSASetLastError(socket_error::kNotSocket);
        return -1;
    }
    if (result <= 0) {
        return result;
    }
    int32_t happened = 0;
    if (FD_ISSET(use.handle(), &readable)) {
        happened |= kSocketReadable;
    }
    if (FD_ISSET(use.handle(), &writable)) {
        happened |= kSocketWritable;
    }
    if (FD_ISSET(use.handle(), &failed)) {
        happened |= kSocketException;
    }
    return happened;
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
