/*
 * Checks how a service status becomes a systemd notification text, and how that text reaches the
 * socket named in NOTIFY_SOCKET. The variable belongs to the whole process, so the tests that set
 * it also clear it, or later ones would see it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "SystemdNotify.h"

namespace {

// Fields not named here stay zero.
ServiceStatusRecord Status(uint32_t state, uint32_t waitHint, uint32_t code = 0) {
    ServiceStatusRecord status{};
    status.dwServiceType = kServiceOwnProcess;
    status.dwCurrentState = state;
    status.dwWaitHint = waitHint;
    status.dwServiceSpecificExitCode = code;
    return status;
}

// The wait hint is in milliseconds and the message in microseconds, so 11000 becomes 11000000. The
// hint is used in the pending states; running and stopped leave it out.
TEST(SystemdStatusMessage, SaysReadyStoppingAndExtendsTheTimeOut) {
    EXPECT_EQ(SystemdStatusMessage(Status(kServiceRunning, 3000)), "READY=1\nSTATUS=Running");
    EXPECT_EQ(SystemdStatusMessage(Status(kServiceStopPending, 11000)),
              "STOPPING=1\nEXTEND_TIMEOUT_USEC=11000000\nSTATUS=Stopping");
    EXPECT_EQ(SystemdStatusMessage(Status(kServiceStartPending, 3000)),
              "EXTEND_TIMEOUT_USEC=3000000\nSTATUS=Starting");
    EXPECT_EQ(SystemdStatusMessage(Status(kServiceStopped, 3000)), "STATUS=Stopped");
    EXPECT_EQ(SystemdStatusMessage(Status(kServiceStopped, 3000, 5)),
              "STATUS=Stopped with error 5");
}

// A datagram socket standing in for systemd's, bound to a path or in the abstract namespace.
class NotifySocket {
public:
    explicit NotifySocket(bool abstract) {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string name = "tarvex-notify-" + std::to_string(getpid());
        socklen_t length;
        if (abstract) {
            m_name = "@" + name;
            // An abstract name starts with a zero byte, left from the cleared address; "@" stands
            // for it in the variable.
            memcpy(address.sun_path + 1, name.data(), name.size());
            // Every byte within the length belongs to an abstract name, so trailing zeros would
            // make it a different one.
            length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        } else {
            m_name = ::testing::TempDir() + name;
            // A file left by an earlier run would make bind fail.
            unlink(m_name.c_str());
            memcpy(address.sun_path, m_name.data(), m_name.size());
            length = static_cast<socklen_t>(sizeof address);
        }
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    }
    ~NotifySocket() {
        close(m_fd);
        // An abstract name vanishes with its socket; a path leaves a file behind.
        if (m_name[0] == '/') {
            unlink(m_name.c_str());
        }
    }
    bool Bound() const { return m_bound; }
    const std::string& Name() const { return m_name; }
    std::string Receive() {
        char buffer[512];
        // Does not wait, so a message that was never sent gives an empty string instead of a
        // hanging test.
        ssize_t got = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
    }

private:
    int m_fd;
    bool m_bound;
    std::string m_name;
};

class SystemdNotifyTest : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override { unsetenv("NOTIFY_SOCKET"); }
};

TEST_P(SystemdNotifyTest, SendsOneDatagramToTheNamedSocket) {
    NotifySocket systemd(GetParam());
    ASSERT_TRUE(systemd.Bound());
    setenv("NOTIFY_SOCKET", systemd.Name().c_str(), 1);
    EXPECT_TRUE(SystemdNotify("READY=1\nSTATUS=Running"));
    EXPECT_EQ(systemd.Receive(), "READY=1\nSTATUS=Running");
}

INSTANTIATE_TEST_SUITE_P(PathAndAbstract, SystemdNotifyTest, ::testing::Bool());

TEST(SystemdNotify, WithoutSocketThereIsNothingToDeliverTo) {
    unsetenv("NOTIFY_SOCKET");
    // No socket means nobody asked for notifications, which counts as success.
    EXPECT_TRUE(SystemdNotify("READY=1"));
}

TEST(SystemdNotify, UnreachableSocketFails) {
    setenv("NOTIFY_SOCKET", "/nonexistent/tarvex/notify", 1);
    EXPECT_FALSE(SystemdNotify("READY=1"));
    // Starts with neither "/" nor "@", so it is refused.
    setenv("NOTIFY_SOCKET", "relative-name", 1);
    EXPECT_FALSE(SystemdNotify("READY=1"));
    unsetenv("NOTIFY_SOCKET");
}

} // namespace
