#pragma once
// The server side of one connection's negotiation (handshake), as a plug-in gives it to the
// server core: a state machine that is handed the peer's bytes and hands out the bytes to send.
// The core does every socket call (non-blocking, driven from the server transport's Wait, bounded
// by the negotiation deadline); the handshake never touches the socket. One message or many each
// way, in any order, fit: the core sends whatever Output holds, and reads at most BytesWanted
// bytes at a time, so that nothing behind the handshake is read by it unasked.
//
// Threads: one object per connection, driven by the thread that drives the server transport.
#include <cstddef>
#include <cstdint>

namespace tarvex::transport {

class ServerHandshake {
public:
    enum class Status { kRunning, kDone, kFailed };

    virtual ~ServerHandshake() = default;

    // Called once, right after the connection was admitted: may queue the first message (or fail
    // at once, in which case the connection is closed before any byte).
    virtual Status Start() = 0;
    // Bytes to send now, in order; Consumed(n) drops the first n once they went out.
    virtual const uint8_t* Output() const = 0;
    virtual size_t OutputSize() const = 0;
    virtual void Consumed(size_t count) = 0;
    // How many more bytes the handshake wants from the peer now (0: none until its output is
    // sent, or it has ended). The core never reads more than this at a time.
    virtual size_t BytesWanted() const = 0;
    // Takes bytes that arrived from the peer; returns how many belonged to the handshake. Bytes it
    // leaves are kept and handed to the connection with the handshake's result.
    virtual size_t Feed(const uint8_t* data, size_t size) = 0;
    // The peer closed the connection (or it broke) while the handshake was under way.
    virtual void PeerClosed() = 0;
    // Ends a running handshake from outside: the deadline passed, the peer's quota made room for a
    // newer connection, the server closed. `error` is a code of the socket layer (10060 for the
    // deadline); with tellPeer the handshake may queue a last message (an alert), which the core
    // sends if it can go out at once.
    virtual void Fail(int32_t error, bool tellPeer) = 0;

    // kDone with output still queued is finished once that output went out.
    virtual Status status() const = 0;
};

} // namespace tarvex::transport
