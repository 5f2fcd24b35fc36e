#pragma once
// What a plug-in gives the server core: its connection objects and its handshake. The rest of a
// server transport (listening, overlapping negotiations driven from Wait, deadlines, quota,
// allow-list, caps, Close from another thread) is the core's.
//
// Threads: called by the thread that drives the server transport.
#include <memory>

#include "AcceptedConnection.h"
#include "ServerHandshake.h"
#include "platform/SocketLayer.h"

namespace tarvex::transport {

class ServerProtocol {
public:
    // A new connection object without socket, or null when memory runs out.
    virtual AcceptedConnection* NewConnection() = 0;
    // The server side of the handshake for a connection from the peer that the core admitted, or
    // null when memory runs out (the connection is then closed before any byte).
    virtual std::unique_ptr<ServerHandshake> NewHandshake(const platform::SocketAddress& peer) = 0;

protected:
    ~ServerProtocol() = default;
};

} // namespace tarvex::transport
