#pragma once
// The socket layer as a whole: starting and stopping it, the calling thread's last socket error
// (always in the Winsock numbering of SocketErrorCodes.h), and IPv4 name resolution.
#include <cstdint>
#include <string>

namespace tarvex::platform {

// Starts the socket layer (Winsock 1.1 on Windows; nothing to start elsewhere). False on failure,
// with the reason as the last socket error.
bool StartSocketLayer();
// Stops what StartSocketLayer started: 0 on success, -1 when the layer reported an error.
int32_t StopSocketLayer();

// The calling thread's last socket error. Every failing operation of Socket, SocketPoller and
// ResolveIPv4 sets it; successful ones leave it alone.
int32_t GetLastSocketError();
void SetLastSocketError(int32_t code);

// An IPv4 address and port, both in host byte order.
struct SocketAddress {
    uint32_t ipv4 = 0;
    uint16_t port = 0;
};

// "a.b.c.d:port".
std::string FormatSocketAddress(const SocketAddress& address);

// Reads host as a dotted IPv4 address or, when it is not one, looks it up by name and takes the
// first IPv4 address of the answer. False on failure with a lookup error (11001 to 11004) or the
// socket layer's error as the last socket error.
bool ResolveIPv4(const std::string& host, uint32_t& ipv4);

} // namespace tarvex::platform
