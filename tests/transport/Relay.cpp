/*
 * Run, on its own thread, takes one client, connects to the server and copies bytes both ways with
 * two Pump loops, one of them on a helper thread. Each loop logs what it read under m_mutex before
 * passing it on, and closes both sockets when it stops. WaitEnded watches the count of stopped
 * loops, so the logs grow no further once it returns true.
 */
#include "Relay.h"

#include <chrono>

namespace velnet_test {

using tarvex::platform::Socket;

Relay::Relay(uint16_t serverPort) : m_serverPort(serverPort) {
    tarvex::platform::SocketAddress local{0x7F000001u, 0};
    if (m_listener.Create() && m_listener.BindTo(local) && m_listener.Listen(1) &&
        m_listener.LocalAddress(local)) {
        // The system picked this port, as the bind asked for 0; if a step fails, it stays 0 and no
        // thread starts.
        m_port = local.port;
        m_thread = std::thread([this] { Run(); });
    }
}

Relay::~Relay() {
    m_listener.Close(false);
    m_client.Close(true);
    m_server.Close(true);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void Relay::Run() {
    // Take the one connection; the wait ends when the listener is closed.
    if (m_listener.WaitFor(tarvex::platform::kSocketReadable, -1) <= 0 ||
        m_listener.Accept(m_client, nullptr) != Socket::AcceptResult::kAccepted) {
        return;
    }
    if (!m_server.Create() || !m_server.Connect({0x7F000001u, m_serverPort}, 5000)) {
        m_client.Close(true);
        return;
    }
    std::thread back([this] { Pump(m_server, m_client, true); });
    Pump(m_client, m_server, false);
    back.join();
}

void Relay::Pump(Socket& from, Socket& to, bool fromServer) {
    uint8_t buffer[65536];
    for (;;) {
        int32_t got = from.Receive(buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        {
            // The lock covers the log but not the Send below, which may block while the other
            // direction needs the mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            auto& log = fromServer ? m_toClient : m_toServer;
            log.insert(log.end(), buffer, buffer + got);
        }
        int32_t sent = 0;
        while (sent < got) {
            int32_t result = to.Send(buffer + sent, got - sent);
            if (result <= 0) {
                break;
            }
            sent += result;
        }
        if (sent < got) {
            break;
        }
    }
    from.Close(true);
    to.Close(true);
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_ended;
}

bool Relay::WaitEnded(int32_t timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // One for each Pump; if Run cannot reach the server, neither starts and the wait runs
            // to its timeout.
            if (m_ended == 2) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<uint8_t> Relay::ServerToClient() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_toClient;
}

std::vector<uint8_t> Relay::ClientToServer() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_toServer;
}

} // namespace velnet_test
