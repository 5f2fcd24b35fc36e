#pragma once
// What the server core needs of a plug-in's connection object (its client transport, which the
// server transport's Accept hands out): a socket to accept into, and the hand-over once the
// plug-in's handshake has finished. The plug-in's client transport class implements it beside
// CTransportClient.
//
// Threads: used by the thread that drives the server transport until the connection is handed
// out; afterwards the connection belongs to the host.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ConnectionLedger.h"
#include "Timing.h"
#include "ServerHandshake.h"

class CTransportClient;

namespace tarvex::platform {
class Socket;
struct SocketAddress;
} // namespace tarvex::platform

namespace tarvex::transport {

// The bounds that a handed-out connection keeps.
struct ConnectionDeadlines {
    // Receive fails with 10060 from this point on (the request deadline, counted from accept).
    TimePoint receiveDeadline;
    // One Send may take this long before it fails with 10060.
    int32_t sendTimeoutMs = 0;
};

class AcceptedConnection {
public:
    // The connection's socket, without a handle yet; the core accepts into it.
    virtual platform::Socket& SocketForAccept() = 0;
    // The socket now holds the connection accepted from peer: the object takes it as its own.
    virtual void OnAccepted(const platform::SocketAddress& peer) = 0;
    // The server's record of this connection for its caps: the connection marks it closed when
    // it closes (ConnectionTicket::MarkClosed), whichever thread does that.
    virtual void SetTicket(std::shared_ptr<ConnectionTicket> ticket) = 0;
    // The handshake has finished: the connection takes what it needs of it (keys, cipher
    // states), the bytes that arrived behind it, and its deadlines. The socket is blocking again.
    // False refuses the connection (it is then discarded and Accept gives null).
    virtual bool OnNegotiated(ServerHandshake& handshake, const uint8_t* pending,
                              size_t pendingSize, const ConnectionDeadlines& deadlines) = 0;
    // The object that Accept hands to the host.
    virtual CTransportClient* HandOut() = 0;
    // Closes the connection and frees the object (one that is never handed out).
    virtual void Discard() = 0;

protected:
    ~AcceptedConnection() = default;
};

} // namespace tarvex::transport
