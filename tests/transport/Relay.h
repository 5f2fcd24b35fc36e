#pragma once
// A TCP relay on 127.0.0.1 between one client and one server that records every byte in each
// direction, so that tests can check what went over the wire. When either side ends, both do.
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace velnet_test {

class Relay {
public:
    explicit Relay(uint16_t serverPort);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    uint16_t port() const { return m_port; }
    // Waits until both directions have ended (or timeoutMs); true when they have.
    bool WaitEnded(int32_t timeoutMs);
    std::vector<uint8_t> ServerToClient();
    std::vector<uint8_t> ClientToServer();

private:
    void Run();
    void Pump(tarvex::platform::Socket& from, tarvex::platform::Socket& to, bool fromServer);

    uint16_t m_serverPort;
    uint16_t m_port = 0;
    tarvex::platform::Socket m_listener;
    tarvex::platform::Socket m_client;
    tarvex::platform::Socket m_server;
    std::mutex m_mutex;
    std::vector<uint8_t> m_toClient;
    std::vector<uint8_t> m_toServer;
    int m_ended = 0;
    std::thread m_thread;
};

} // namespace velnet_test
