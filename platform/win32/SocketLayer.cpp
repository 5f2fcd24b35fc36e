/*
 * Starts and stops Winsock, passes its last error code through, and converts IPv4 addresses to
 * text and host names to addresses. StartSocketLayer has to succeed before name lookup can work.
 * Addresses are numbers in host byte order on this side of the calls.
 */
#include "platform/SocketLayer.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <cstdio>

#include "platform/SocketErrorCodes.h"

namespace tarvex::platform {

bool StartSocketLayer() {
    WSADATA data;
    int result = WSAStartup(MAKEWORD(1, 1), &data);
    if (result != 0) {
        // WSAStartup returns its error rather than setting it, so it is stored for
        // GetLastSocketError.
        WSASetLastError(result);
        return false;
    }
    return true;
}

int32_t StopSocketLayer() { return WSACleanup() == 0 ? 0 : -1; }

int32_t GetLastSocketError() { return WSAGetLastError(); }
void SetLastSocketError(int32_t code) { WSASetLastError(code); }

std::string FormatSocketAddress(const SocketAddress& address) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", (address.ipv4 >> 24) & 0xFF,
                  (address.ipv4 >> 16) & 0xFF, (address.ipv4 >> 8) & 0xFF, address.ipv4 & 0xFF,
                  static_cast<unsigned>(address.port));
    return text;
}

bool ResolveIPv4(const std::string& host, uint32_t& ipv4) {
    unsigned long dotted = inet_addr(host.c_str());
    if (!host.empty() && (dotted != INADDR_NONE || host == "255.255.255.255")) {
        ipv4 = ntohl(dotted);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    int result = getaddrinfo(host.c_str(), nullptr, &hints, &answer);
    if (result != 0) {
        // getaddrinfo's codes on Windows are the Winsock numbers themselves.
        WSASetLastError(result);
        return false;
    }
    for (addrinfo* entry = answer; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr) {
            ipv4 = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
            freeaddrinfo(answer);
            return true;
        }
    }
    freeaddrinfo(answer);
    WSASetLastError(socket_error::kNoData);
    return false;
}

} // namespace tarvex::platform
