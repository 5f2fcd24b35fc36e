// TarvexQuery against a fleet: twenty servers on addresses of their own in 127.0.0.0/8, some
// answering at once, some late, some stopped, some silent after the negotiation, one mute before
// it and one answering with something that is not a report, all queried in one call. Each host's
// line must hold its own result, in the order the hosts were given, and the silent ones must be
// cut at their deadline while the others go on.
//
// The servers speak the transport's plain negotiation and the load-query format from sockets of
// the test's own, so that each reply is known in advance.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "InstallTree.h"

namespace {

enum class Behaviour { Report, LateReport, Success, Stopped, Silent, Mute, NotAReport };

// One fake server on 127.0.0.<octet>, port chosen by the kernel. Its thread serves connections one
// after another until the stop pipe is written.
class FakeServer {
public:
    FakeServer(int octet, Behaviour behaviour, std::string reply, int stopFd)
        : m_behaviour(behaviour), m_reply(std::move(reply)), m_stopFd(stopFd) {
        m_address = "127.0.0." + std::to_string(octet);
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, m_address.c_str(), &address.sin_addr);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
        // A stopped server keeps its port bound but does not listen: connections are refused.
        if (behaviour != Behaviour::Stopped) {
            if (listen(m_fd, 8) != 0) {
                m_port = 0;
                return;
            }
            m_thread = std::thread([this] { Serve(); });
        }
    }
    ~FakeServer() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        for (int fd : m_held) {
            close(fd);
        }
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    bool ok() const { return m_port != 0; }
    std::string Config() const { return m_address + ":" + std::to_string(m_port); }

private:
    // Waits until fd is readable; false when the test is stopping.
    bool WaitReadable(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        while (poll(fds, 2, -1) < 0) {
        }
        return (fds[1].revents & POLLIN) == 0;
    }
    bool ReadExactly(int fd, char* buffer, size_t size) {
        while (size > 0) {
            if (!WaitReadable(fd)) {
                return false;
            }
            ssize_t got = recv(fd, buffer, size, 0);
            if (got <= 0) {
                return false;
            }
            buffer += got;
            size -= static_cast<size_t>(got);
        }
        return true;
    }
    void Serve() {
        while (WaitReadable(m_fd)) {
            if (m_behaviour == Behaviour::Mute) {
                // Never accepts: the connection waits in the backlog for an offer that never comes.
                pollfd stop = {m_stopFd, POLLIN, 0};
                poll(&stop, 1, -1);
                return;
            }
            int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            m_held.push_back(fd);
            char offer = 1; // plain only
            char answer = 0;
            char request[8];
            if (send(fd, &offer, 1, MSG_NOSIGNAL) != 1 || !ReadExactly(fd, &answer, 1) ||
                !ReadExactly(fd, request, sizeof request)) {
                continue;
            }
            if (m_behaviour == Behaviour::Silent) {
                continue; // the connection stays open and nothing comes
            }
            if (m_behaviour == Behaviour::LateReport) {
                // Answers after the hosts behind it, so results arrive out of input order.
                pollfd stop = {m_stopFd, POLLIN, 0};
                poll(&stop, 1, 600);
            }
            uint32_t length = static_cast<uint32_t>(m_reply.size());
            unsigned char header[4] = {
                static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
            std::string bytes(reinterpret_cast<char*>(header), 4);
            bytes += m_reply;
            send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            shutdown(fd, SHUT_WR);
        }
    }

    Behaviour m_behaviour;
    std::string m_reply;
    int m_stopFd;
    std::string m_address;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::vector<int> m_held; // the server thread's own, closed after it ended
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(FleetQuery, TwentyServersInOneCallEachResultInItsPlaceSilentOnesCutAtTheDeadline) {
    InstallTree tree("fleet");
    ASSERT_TRUE(tree.Complete()) << "missing " << tree.Missing();
    // The client's own bound on connecting and negotiating, for the mute server.
    {
        std::ofstream ini(tree.Path("Network/Velnet.ini"));
        ini << "[Client]\nOpenTimeout=2000\n";
    }
    int stop[2];
    ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);

    struct Host {
        Behaviour behaviour;
        std::string reply;
        std::string expected; // the JSON line, or its start for the failures
        bool exact;
    };
    std::vector<Host> hosts;
    const std::string head = R"(","threshold":40,"kill":false,)";
    for (int i = 0; i < 20; ++i) {
        Behaviour behaviour = Behaviour::Report;
        switch (i) {
        case 0:
        case 1:
            behaviour = Behaviour::LateReport;
            break;
        case 3:
        case 11:
            behaviour = Behaviour::Stopped;
            break;
        case 5:
        case 12:
        case 17:
            behaviour = Behaviour::Silent;
            break;
        case 8:
            behaviour = Behaviour::Mute;
            break;
        case 9:
            behaviour = Behaviour::Success;
            break;
        case 14:
            behaviour = Behaviour::NotAReport;
            break;
        default:
            break;
        }
        std::string name = "p" + std::to_string(i) + ".exe";
        std::string reply = behaviour == Behaviour::Success ? "Success"
                            : behaviour == Behaviour::NotAReport
                                ? "SSH-2.0-OpenSSH_9.2"
                                : name + " - " + std::to_string(40 + i) + "% CPU, working";
        hosts.push_back({behaviour, reply, "", true});
    }
    std::vector<std::unique_ptr<FakeServer>> servers;
    std::vector<std::string> arguments = {tree.Path("TarvexQuery"),
                                          "--format",
                                          "json",
                                          "--threshold",
                                          "40",
                                          "--timeout",
                                          "2",
                                          "--parallel",
                                          "8"};
    for (size_t i = 0; i < hosts.size(); ++i) {
        servers.push_back(std::make_unique<FakeServer>(static_cast<int>(i) + 2, hosts[i].behaviour,
                                                       hosts[i].reply, stop[0]));
        ASSERT_TRUE(servers.back()->ok()) << "no socket on 127.0.0." << i + 2;
        std::string config = servers.back()->Config();
        arguments.push_back(config);
        std::string start = R"({"host":")" + config + head;
        switch (hosts[i].behaviour) {
        case Behaviour::Report:
        case Behaviour::LateReport:
            hosts[i].expected = start + R"("ok":true,"entries":[{"name":"p)" + std::to_string(i) +
                                R"(.exe","peak":)" + std::to_string(40 + i) +
                                R"(,"state":"working"}]})";
            break;
        case Behaviour::Success:
            hosts[i].expected = start + R"("ok":true,"entries":[]})";
            break;
        case Behaviour::NotAReport:
            hosts[i].expected = start + R"("ok":false,"error":"the reply is not a load report",)" +
                                R"("reply":"SSH-2.0-OpenSSH_9.2"})";
            break;
        case Behaviour::Stopped:
            hosts[i].expected = start + R"("ok":false,"error":"cannot connect to )" + config +
                                ": Connection refused.";
            hosts[i].exact = false;
            break;
        case Behaviour::Silent:
            hosts[i].expected =
                start + R"("ok":false,"error":"no reply from the server within 2 s"})";
            break;
        case Behaviour::Mute:
            hosts[i].expected = start + R"("ok":false,"error":"cannot connect to )" + config +
                                ": Connection timed out.";
            hosts[i].exact = false;
            break;
        }
    }

    ChildProcess query;
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(query.Start(arguments, tree.Path("fleet")));
    bool ended = query.Wait(std::chrono::seconds(60));
    auto elapsed = query.Ended() - started;
    // Let every server thread go, whatever the outcome.
    ASSERT_EQ(write(stop[1], "x", 1), 1);
    servers.clear();
    close(stop[0]);
    close(stop[1]);
    ASSERT_TRUE(ended);

    EXPECT_EQ(query.ExitCode(), 1) << "some hosts failed";
    std::vector<std::string> lines = Lines(query.Out());
    ASSERT_EQ(lines.size(), hosts.size()) << query.Out() << query.Err();
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (hosts[i].exact) {
            EXPECT_EQ(lines[i], hosts[i].expected) << "host " << i;
        } else {
            EXPECT_EQ(lines[i].substr(0, hosts[i].expected.size()), hosts[i].expected)
                << "host " << i << ": " << lines[i];
        }
    }
    // The silent and mute hosts waited for their 2 s deadline, all at once: four of them one
    // after another would take 8 s.
    EXPECT_GE(elapsed, std::chrono::seconds(2));
    EXPECT_LT(elapsed, std::chrono::seconds(6));
    // Not on a terminal: no progress line.
    EXPECT_EQ(query.Err(), "");
}

// On a terminal a large fan-out shows how far it got, on standard error only, and clears the line
// before the results; the output itself stays clean for the monitoring system.
TEST(FleetQuery, ProgressLineOnlyOnTheTerminalAndClearedAtTheEnd) {
    InstallTree tree("fleet-progress");
    ASSERT_TRUE(tree.Complete()) << "missing " << tree.Missing();
    int stop[2];
    ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
    std::vector<std::unique_ptr<FakeServer>> servers;
    std::vector<std::string> arguments = {tree.Path("TarvexQuery"), "--format", "nagios"};
    for (int i = 0; i < 12; ++i) {
        servers.push_back(std::make_unique<FakeServer>(100 + i, Behaviour::Stopped, "", stop[0]));
        ASSERT_TRUE(servers.back()->ok());
        arguments.push_back(servers.back()->Config());
    }
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    std::string outFile = tree.Path("progress.out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, terminal, 2);
    posix_spawn_file_actions_addclose(&actions, master);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(terminal);
    // The terminal's text until the program has gone and its side is closed (EIO).
    std::string text;
    char buffer[512];
    for (;;) {
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    close(master);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(write(stop[1], "x", 1), 1);
    servers.clear();
    close(stop[0]);
    close(stop[1]);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_NE(text.find("\rTarvexQuery: 1 of 12 hosts done"), std::string::npos) << text;
    const std::string last = "TarvexQuery: 12 of 12 hosts done";
    EXPECT_NE(text.find("\r" + last + "\r" + std::string(last.size(), ' ') + "\r"),
              std::string::npos)
        << text;
    std::ifstream out(outFile);
    std::string first;
    std::getline(out, first);
    EXPECT_EQ(first, "TARVEX UNKNOWN - 12 hosts: 0 critical, 0 warning, 12 unknown, 0 ok | "
                     "hosts=12;;;0 critical=0;;;0 warning=0;;;0 unknown=12;;;0");
}

// A check command with a usage error is UNKNOWN to the monitoring system, not CRITICAL (2).
TEST(FleetQuery, CheckWithBadArgumentsIsUnknown) {
    InstallTree tree("check-usage");
    ASSERT_TRUE(tree.Complete()) << "missing " << tree.Missing();
    std::string out;
    EXPECT_EQ(
        ChildProcess::Run({tree.Path("TarvexQuery"), "--warning", "lots", "--format", "nagios"},
                          tree.Path("usage"), &out),
        3);
    EXPECT_EQ(out, "TARVEX UNKNOWN - invalid arguments (see TarvexQuery --help)\n");
    EXPECT_EQ(
        ChildProcess::Run({tree.Path("TarvexQuery"), "--warning", "lots"}, tree.Path("usage")), 2);
}

} // namespace
