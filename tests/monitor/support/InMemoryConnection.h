#pragma once
// An in-memory connection: the client transport a session owns (a real CTransportClient, made and
// released as a plug-in's would be) and the peer side the test drives. Thread-safe: Close may come
// from another thread while Receive or Send waits, as the transport contract allows.
#include "TransportPlugin.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace monitor_test {

class InMemoryTransport;

class InMemoryConnection : public std::enable_shared_from_this<InMemoryConnection> {
public:
    static std::shared_ptr<InMemoryConnection> Create();
    ~InMemoryConnection();

    // The session's end. Its Release marks it released but keeps its memory until the connection
    // goes, so that a call after Release is counted instead of being undefined.
    CTransportClient* Transport();

    // Peer side.
    void PeerSend(const std::string& bytes);
    void PeerClose(); // the session's Receive then gives 0 and its Send -1
    // While held, the session's Send waits (until released or closed).
    void HoldSends(bool hold);
    // Called inside the session's Close, on the closing thread, before the close takes effect.
    void OnClose(std::function<void()> hook);
    // Waits until the session waits in a held Send.
    bool WaitForHeldSend(std::chrono::milliseconds timeout);
    // Waits until the transport has been released.
    bool WaitForRelease(std::chrono::milliseconds timeout);
    // Waits until the transport has been closed.
    bool WaitForClose(std::chrono::milliseconds timeout);

    std::string Sent();
    int CloseCalls();
    int ReleaseCalls();
    // Calls after Release, and calls of operations a session never makes.
    int Misuses();
    int SendCalls();
    // The order of Close, Send and Release calls, as the letters c, s and r.
    std::string Events();

private:
    friend class InMemoryTransport;
    InMemoryConnection() = default;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_incoming;
    std::string m_sent;
    std::string m_events;
    bool m_peerClosed = false;
    bool m_closed = false;
    bool m_holdSends = false;
    bool m_sendWaiting = false;
    int m_closeCalls = 0;
    int m_releaseCalls = 0;
    int m_sendCalls = 0;
    int m_misuses = 0;
    std::function<void()> m_onClose;
    std::unique_ptr<InMemoryTransport> m_transport;
};

} // namespace monitor_test
