#pragma once
// ClientTransport: what every transport plug-in's client transport shares (kind 1, and every
// object that its server transport's Accept hands out): the socket, the gate that lets Close come
// from another thread, the peer address, the deadlines of an accepted connection, the server's
// ticket, and the operations that need no more than these. A plug-in adds its handshake (Open and
// OnNegotiated) and how bytes travel once it is done (ReceiveOnConnection, SendOnConnection).
//
// Threads: one thread drives the object; Close may come from another thread while that one is
// blocked in Open, Receive, Send or WaitFor, and ends the blocked call. Receive and Send run their
// plug-in's part as users of the gate, so that what the plug-in frees on Close (ReleaseAfterClose)
// is freed by whoever leaves last (Close, or the Receive/Send that Close woke), never under a user.
// The plug-in's CTransportClient slots and layout are those of the contract: this class only
// implements them, and its own hooks sit behind them.
#include <cstdint>
#include <memory>

#include "AcceptedConnection.h"
#include "Timing.h"
#include "TransportPlugin.h"
#include "platform/Socket.h"
#include "platform/UseGate.h"

namespace tarvex::transport {

class ClientTransport : public CTransportClient, public AcceptedConnection {
public:
    ClientTransport(const ClientTransport&) = delete;
    ClientTransport& operator=(const ClientTransport&) = delete;

    int32_t GetInfo(CPluginString* out) final;
    int32_t GetError() final;
    int32_t Create() final;
    void Close() final;
    int32_t IsConnected() final;
    int32_t Receive(void* buffer, int32_t length) final;
    int32_t Send(const void* data, int32_t length) final;
    int32_t WaitFor(int32_t events, int32_t timeoutMs) final;
    int32_t GetRemoteAddress(CPluginString* out) final;
    int32_t GetLocalAddress(CPluginString* out) final;
    int32_t GetPeerAddress(CPluginString* out) final;

    // --- AcceptedConnection: for the server core, which accepts into these objects. ---
    platform::Socket& SocketForAccept() final { return m_socket; }
    // Marks the accepted socket as this object's connection, accepted from peer.
    void OnAccepted(const platform::SocketAddress& peer) final;
    // The server's record of this connection, marked closed when the connection closes.
    void SetTicket(std::shared_ptr<ConnectionTicket> ticket) final;
    CTransportClient* HandOut() final { return this; }
    void Discard() final { Release(); }

protected:
    ClientTransport() = default;
    // Not virtual: a plug-in's class is final and deletes itself in its own Release.
    ~ClientTransport() = default;

    // Receive and Send once the gate let the call in: the plug-in's record layer or cipher on
    // the socket, bounded by the deadlines of an accepted connection.
    virtual int32_t ReceiveOnConnection(void* buffer, int32_t length) = 0;
    virtual int32_t SendOnConnection(const void* data, int32_t length) = 0;
    // Frees what the plug-in keeps for a connection that Close ended; called once per connection,
    // by whoever leaves the gate last. Nothing by default.
    virtual void ReleaseAfterClose() {}
    // Called by Create with a fresh socket, before the gate opens: forget the last connection's
    // state. Nothing by default.
    virtual void ResetConnection() {}
    // True when the plug-in holds received bytes that a Receive would hand out without reading
    // the socket (they count as readable for WaitFor and IsConnected). None by default.
    virtual bool HoldsReceivedData() const { return false; }
    // For GetInfo: the plug-in's class name, and what it says of the connection's security.
    virtual const char* InfoName() const = 0;
    virtual const char* SecurityText() const = 0;

    platform::Socket& ConnectionSocket() { return m_socket; }
    // The bounds of an accepted connection (OnNegotiated): Receive fails once the deadline has
    // passed, and one Send may take sendTimeoutMs. A client's own connection has none.
    void KeepDeadlines(const ConnectionDeadlines& deadlines);
    void DropDeadlines() { m_hasDeadline = false; }
    bool HasDeadline() const { return m_hasDeadline; }
    TimePoint ReceiveDeadline() const { return m_receiveDeadline; }
    int32_t SendTimeoutMs() const { return m_sendTimeoutMs; }

    // For Open: connects the socket to address within timeoutMs and records it as the peer. On a
    // time-out the attempt may still be under way inside the socket, so a fresh socket replaces
    // it; the error stays the thread's last socket error.
    bool ConnectTo(const platform::SocketAddress& address, int32_t timeoutMs, bool noDelay);
    // For a handshake that failed after connecting: drops the connection, keeps a fresh socket,
    // and gives 0 with error as the thread's last socket error.
    int32_t FailOpen(int32_t error);

private:
    // Becomes a user of the connection; false (10038 as the last error) after a Close.
    bool EnterUse();
    void LeaveUse();

    platform::Socket m_socket;
    // Guards the connection (socket and the plug-in's state) against a Close from another thread.
    platform::UseGate m_gate;
    // The peer of the last connection, kept through Close (GetPeerAddress); written only by the
    // thread that makes the connection, before the object is handed on.
    platform::SocketAddress m_peer;
    bool m_hasPeer = false;
    bool m_hasDeadline = false;
    TimePoint m_receiveDeadline{};
    int32_t m_sendTimeoutMs = -1; // -1: none (client side)
    std::shared_ptr<ConnectionTicket> m_ticket;
};

} // namespace tarvex::transport
