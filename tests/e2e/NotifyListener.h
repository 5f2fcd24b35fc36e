#pragma once
// The datagram socket that systemd listens on for a service's status reports (NOTIFY_SOCKET), bound
// to a path of the test's choosing.
#include <chrono>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

class NotifyListener {
public:
    explicit NotifyListener(const std::string& path) : m_path(path) {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
        unlink(path.c_str());
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~NotifyListener() {
        close(m_fd);
        unlink(m_path.c_str());
    }
    NotifyListener(const NotifyListener&) = delete;
    NotifyListener& operator=(const NotifyListener&) = delete;

    const std::string& Path() const { return m_path; }

    // The messages that have arrived and were not taken yet.
    std::vector<std::string> Messages() {
        std::vector<std::string> messages;
        std::string message;
        while (Receive(message, 0)) {
            messages.push_back(message);
        }
        return messages;
    }
    // Waits for the next message; false when none came in time.
    bool Next(std::string& message, std::chrono::milliseconds timeout) {
        return Receive(message, static_cast<int>(timeout.count()));
    }

private:
    bool Receive(std::string& message, int timeoutMs) {
        pollfd ready{m_fd, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) != 1) {
            return false;
        }
        char buffer[4096];
        ssize_t got = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0) {
            return false;
        }
        message.assign(buffer, static_cast<size_t>(got));
        return true;
    }

    std::string m_path;
    int m_fd;
};
