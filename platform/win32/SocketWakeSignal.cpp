/*
 * Lets one thread wake another that waits in select, through a loopback UDP socket that sends to
 * itself. After Create, Signal makes the socket readable, and it stays so until Reset drains it.
 * Before Create both do nothing. Neither changes the caller's last Winsock error.
 */
#include "platform/SocketWakeSignal.h"

#include <winsock2.h>
#include <windows.h>

namespace tarvex::platform {

SocketWakeSignal::~SocketWakeSignal() {
    if (m_read != kInvalid) {
        int saved = WSAGetLastError();
        closesocket(static_cast<SOCKET>(m_read));
        WSASetLastError(saved);
    }
}

bool SocketWakeSignal::Create() {
    if (m_read != kInvalid) {
        return true;
    }
    // Winsock 1.1 has no pipe that select can watch: a datagram socket on the loopback address,
    // connected to itself, stands in for one.
    SOCKET handle = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (handle == INVALID_SOCKET) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    u_long nonBlocking = 1;
    // The port is left at 0, so bind picks a free one; getsockname must read it back before
    // connect can aim the socket at itself.
    if (bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ioctlsocket(handle, FIONBIO, &nonBlocking) != 0) {
        int error = WSAGetLastError();
        closesocket(handle);
        WSASetLastError(error);
        return false;
    }
    SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
    // Both fields hold the same handle, so the destructor closes only one.
    m_read = m_write = static_cast<uintptr_t>(handle);
    return true;
}

void SocketWakeSignal::Signal() {
    if (m_write == kInvalid) {
        return;
    }
    int saved = WSAGetLastError();
    char one = 1;
    send(static_cast<SOCKET>(m_write), &one, 1, 0);
    WSASetLastError(saved);
}

void SocketWakeSignal::Reset() {
    if (m_read == kInvalid) {
        return;
    }
    int saved = WSAGetLastError();
    char buffer[16];
    // Several signals may be queued. The socket is non-blocking, so recv fails once they are
    // drained and the loop ends.
    while (recv(static_cast<SOCKET>(m_read), buffer, sizeof buffer, 0) > 0) {
    }
    WSASetLastError(saved);
}

} // namespace tarvex::platform
