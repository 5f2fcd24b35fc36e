#pragma once
// One IPv4 TCP stream socket (Winsock 1.1 on Windows, BSD sockets elsewhere). Errors are returned
// as values, the reason as the calling thread's last socket error (SocketLayer.h).
//
// Threads: one thread drives a socket at a time, except that Close may come from any other thread
// at any moment; it then ends a Receive, Send, WaitFor, Accept or Connect blocked on this socket
// promptly. On both platforms the handle is closed only when the last thread inside has left, so
// no call ever runs on a handle number that was closed and may since have been reused; what wakes
// the blocked calls is the backend's (POSIX: shutdown; Windows: no call blocks in the system, each
// waits in short slices and looks at the socket's state between them). A call that starts after
// Close fails with 10038. Not copyable or movable: other threads may hold its address while it is
// in use.
//
// Urgent (out-of-band) data is never taken for data: the bounded calls (ReceiveWithin,
// SendWithin) and SocketPoller wait for readable or writable alone, so an urgent byte neither ends
// their waits early nor makes them spin.
#include <atomic>
#include <cstdint>

#include "platform/SocketLayer.h"
#include "platform/UseGate.h"

namespace tarvex::platform {

class SocketUse; // the backend's guard that counts an operation as a user of the socket

// Readiness bits of Socket::WaitFor and SocketPoller.
enum SocketEvent : int32_t {
    kSocketReadable = 1,
    kSocketWritable = 2,
    kSocketException = 0x14,
};

class Socket {
public:
    Socket() = default;
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Makes a new socket; a socket still held is closed first. False on failure.
    bool Create();
    bool IsOpen() const { return !m_gate.IsShut(); }

    // Ends the socket. With shutdownFirst the connection is shut down in both directions before
    // it is closed. 0 on success, -1 when the socket was not open (10038) or closing failed.
    int32_t Close(bool shutdownFirst);

    // Options; false on failure.
    bool SetNoDelay(int32_t value);
    bool SetNonBlocking(bool nonBlocking);
    // Keeps any other socket from binding the same port while this one holds it, yet lets a
    // restarted listener bind over its own finished connections (Windows: exclusive address use;
    // Linux: SO_REUSEADDR, which never shares a port that a live socket holds).
    bool SetExclusiveAddressUse();

    // Binds to the wildcard address (every local IPv4 address) and the port.
    bool Bind(uint16_t port) { return BindTo(SocketAddress{0, port}); }
    // Binds to one local address and port.
    bool BindTo(const SocketAddress& address);
    bool Listen(int32_t backlog);

    enum class AcceptResult { kAccepted, kNoneWaiting, kFailed };
    // Accepts one waiting connection into `into`, which must hold no socket; the peer's address is
    // written when `peer` is not null. On a non-blocking socket kNoneWaiting means nothing waits.
    AcceptResult Accept(Socket& into, SocketAddress* peer);

    // Connects; with timeoutMs >= 0 the attempt is given up after that long with 10060 (the socket
    // is then spent: Create a new one). -1: as long as the system's own attempt lasts.
    bool Connect(const SocketAddress& to, int32_t timeoutMs);

    // One send call: bytes sent, or -1. SIGPIPE is never raised.
    int32_t Send(const void* data, int32_t length);
    // A send call for one piece of a longer message: with moreFollows the system may hold the
    // bytes back until the next piece, so a message sent in pieces still leaves in few segments
    // (Linux MSG_MORE; elsewhere the same as Send).
    int32_t SendPiece(const void* data, int32_t length, bool moreFollows);
    // One receive call: bytes received (above 0), 0 when the peer closed the connection, -1 error.
    int32_t Receive(void* buffer, int32_t length);

    // A receive that never outlasts timeoutMs (-1: no limit): takes what can be read at once, or
    // else waits until data, the end of the stream or an error can be read and reads without
    // blocking. Result as Receive's; on time-out -1 with 10060.
    int32_t ReceiveWithin(void* buffer, int32_t length, int32_t timeoutMs);
    // Sends all the bytes within timeoutMs (-1: no limit), without ever blocking in the system
    // past it. The length when all went out; otherwise what went out before the failure, or -1
    // when nothing did (10060 on time-out).
    int32_t SendWithin(const void* data, int32_t length, int32_t timeoutMs, bool moreFollows);
    // One send of urgent (out-of-band) data, for peers that misbehave on purpose (tests, fuzzing).
    int32_t SendUrgent(const void* data, int32_t length);

    // Waits until the socket is readable (events bit 1) and/or writable (bit 2), or has an
    // exceptional condition (always watched, reported as 0x14). timeoutMs -1: no limit.
    // Result: -1 error, 0 time-out, else the bits that happened.
    int32_t WaitFor(int32_t events, int32_t timeoutMs);

    // Bytes that can be read without blocking, or -1.
    int32_t BytesAvailable();

    bool LocalAddress(SocketAddress& address);
    bool RemoteAddress(SocketAddress& address);

    // The handle as a number, for diagnostic texts only.
    uint64_t DisplayId() const { return static_cast<uint64_t>(m_handle.load()); }

private:
    friend class SocketPoller;
    friend class SocketUse;
    static constexpr uintptr_t kInvalid = ~uintptr_t(0);

    // Closes the handle now (the gate says the caller is the one to do it); the close's result.
    int32_t ReleaseHandle();
    // Adopts a fresh handle; the gate must be idle.
    void Adopt(uintptr_t handle);

    std::atomic<uintptr_t> m_handle{kInvalid};
    std::atomic<bool> m_nonBlocking{false};
    UseGate m_gate;
};

} // namespace tarvex::platform
