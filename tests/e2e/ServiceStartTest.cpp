// TarvexServer started without arguments and without a terminal: the service only when systemd
// started it, and a service that cannot work says why in the system log and never reports ready.
// The system log is a socket of the test's own: each program runs in a mount namespace of its own
// where /dev holds that socket as "log" beside the few device nodes a program needs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/stat.h>

#include "ChildProcess.h"
#include "InstallTree.h"
#include "LoopbackProbe.h"
#include "NotifyListener.h"

namespace {

using namespace std::chrono_literals;

// Runs argv with a private /dev whose "log" is the listener; "as systemd" sets SYSTEMD_EXEC_PID to
// the program's own process id, as systemd does for the main process of a service.
std::vector<std::string> InPrivateDev(const std::string& devDirectory, bool asSystemd,
                                      const std::vector<std::string>& argv) {
    std::string script = "d=$1; shift; for n in null zero random urandom; do touch \"$d/$n\" && "
                         "mount --bind \"/dev/$n\" \"$d/$n\" || exit 97; done; "
                         "mount --rbind \"$d\" /dev || exit 97; ";
    script += asSystemd ? "exec env SYSTEMD_EXEC_PID=$$ \"$@\"" : "exec \"$@\"";
    std::vector<std::string> wrapped{
        "/usr/bin/unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
        devDirectory};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

class ServiceStart : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_tree.Complete()) {
            GTEST_SKIP() << "not built: " << m_tree.Missing();
        }
        m_dev = m_tree.Path("dev");
        mkdir(m_dev.c_str(), 0755);
        m_log = std::make_unique<NotifyListener>(m_dev + "/log");
        ChildProcess probe;
        ASSERT_TRUE(probe.Start(InPrivateDev(m_dev, false, {"true"}), m_tree.Path("probe")));
        ASSERT_TRUE(probe.Wait(20s));
        if (probe.ExitCode() != 0) {
            GTEST_SKIP() << "no mount namespace can be made here: " << probe.Err();
        }
        m_port = e2e_test::FreePort();
    }

    void StoreSettings(const std::string& config) {
        std::ofstream ini(m_tree.Path("TarvexServer.ini"));
        ini << "[General]\nTransport DLL path=" << m_tree.Path("Network/Velnet.so")
            << "\nTransport config string=" << config << "\n";
    }
    bool StartServer(bool asSystemd, std::vector<std::string> environment = {}) {
        environment.push_back("NOTIFY_SOCKET=" + m_notify.Path());
        // As in the other end-to-end suites: LeakSanitizer's scan of thread-local storage trips
        // over the unloaded plug-in's block.
        environment.push_back("LSAN_OPTIONS=use_tls=0");
        return m_server.Start(InPrivateDev(m_dev, asSystemd, {m_tree.Path("TarvexServer")}),
                              m_tree.Path("server"), environment);
    }
    // The syslog lines that arrived, each "<priority>date Tarvex[pid]: text".
    std::vector<std::string> LogLines() { return m_log->Messages(); }

    InstallTree m_tree{"service-start"};
    std::string m_dev;
    std::unique_ptr<NotifyListener> m_log;
    NotifyListener m_notify{m_tree.Path("notify.sock")};
    ChildProcess m_server;
    int m_port = 0;
};

// Environments of starts without a terminal that systemd did not make.
struct ForeignStart {
    const char* label;
    std::vector<std::string> environment;
};

void PrintTo(const ForeignStart& start, std::ostream* out) {
    *out << start.label;
}

class ServiceStartForeign : public ServiceStart,
                            public ::testing::WithParamInterface<ForeignStart> {};

TEST_P(ServiceStartForeign, EndsWithZeroAndSaysItWasNotStartedByTheServiceManager) {
    // Settings that would serve: a server in the foreground would never end by itself.
    StoreSettings(std::to_string(m_port));
    ASSERT_TRUE(StartServer(false, GetParam().environment));
    ASSERT_TRUE(m_server.Wait(20s)) << GetParam().label;
    EXPECT_EQ(m_server.ExitCode(), 0) << m_server.Err();
    EXPECT_EQ(m_server.Out(), "");
    EXPECT_NE(m_server.Err().find("Not started by the service manager"), std::string::npos)
        << m_server.Err();
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u) << GetParam().label;
    EXPECT_EQ(lines[0].rfind("<27>", 0), 0u) << lines[0]; // daemon facility, error
    EXPECT_NE(lines[0].find("Tarvex["), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Not started by the service manager"), std::string::npos) << lines[0];
    EXPECT_TRUE(m_notify.Messages().empty());
    EXPECT_FALSE(e2e_test::Listening(m_port));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ServiceStartForeign,
    ::testing::Values(ForeignStart{"cron, a remote shell", {}},
                      // A program that a service's main process runs inherits systemd's variables;
                      // the exec pid is the main process's, not its own.
                      ForeignStart{"child of a service",
                                   {"INVOCATION_ID=5f1c0ffee", "SYSTEMD_EXEC_PID=1"}},
                      ForeignStart{"older systemd's variables, parent not the manager",
                                   {"INVOCATION_ID=5f1c0ffee"}},
                      ForeignStart{"malformed exec pid", {"SYSTEMD_EXEC_PID=0x1"}}),
    [](const ::testing::TestParamInfo<ForeignStart>& info) {
        return "Case" + std::to_string(info.index);
    });

TEST_F(ServiceStart, StartedBySystemdServesAndIsReadyOnlyOnceItListens) {
    StoreSettings(std::to_string(m_port));
    ASSERT_TRUE(StartServer(true));
    std::string message;
    bool ready = false;
    while (!ready && m_notify.Next(message, 20s)) {
        ready = message.find("READY=1") != std::string::npos;
        if (!ready) {
            // Before ready nobody may rely on the port yet; after it, everybody may.
            EXPECT_EQ(message.find("STATUS=Running"), std::string::npos) << message;
        }
    }
    ASSERT_TRUE(ready) << m_server.Err();
    EXPECT_TRUE(e2e_test::Listening(m_port));
    m_server.Signal(SIGTERM);
    ASSERT_TRUE(m_server.Wait(30s));
    EXPECT_EQ(m_server.ExitCode(), 0) << m_server.Err();
    std::vector<std::string> after = m_notify.Messages();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), "STATUS=Stopped");
    EXPECT_TRUE(LogLines().empty());
}

// Services that cannot work: the settings, the port's state, and what the log line must say.
struct BrokenService {
    const char* label;
    const char* config; // null: nothing stored at all
    bool portTaken;
    const char* reason;
};

void PrintTo(const BrokenService& service, std::ostream* out) {
    *out << service.label;
}

class ServiceStartBroken : public ServiceStart,
                           public ::testing::WithParamInterface<BrokenService> {};

TEST_P(ServiceStartBroken, LogsOneLineWithTheReasonAndNeverReportsReady) {
    const BrokenService& c = GetParam();
    if (c.config) {
        StoreSettings(c.config == std::string("port") ? std::to_string(m_port) : c.config);
    }
    int blocker = -1;
    if (c.portTaken) {
        blocker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(blocker, 1), 0);
    }
    ASSERT_TRUE(StartServer(true));
    ASSERT_TRUE(m_server.Wait(20s)) << c.label;
    if (blocker >= 0) {
        close(blocker);
    }
    EXPECT_EQ(m_server.ExitCode(), 0) << m_server.Err();
    for (const std::string& message : m_notify.Messages()) {
        EXPECT_EQ(message.find("READY=1"), std::string::npos) << c.label << ": " << message;
    }
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u) << c.label;
    EXPECT_EQ(lines[0].rfind("<27>", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("The service cannot serve: "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ServiceStartBroken,
    ::testing::Values(BrokenService{"nothing stored", nullptr, false, "cannot be loaded"},
                      BrokenService{"port in use", "port", true, "could not be opened"},
                      BrokenService{"empty configuration string", "", false,
                                    "configuration string: \"\""}),
    [](const ::testing::TestParamInfo<BrokenService>& info) {
        return "Case" + std::to_string(info.index);
    });

// An allow-list longer than what is read of it: its cut last entry ("127.0.0.1/32" cut to
// "127.0.0.1/3", a range that holds this host) lets nobody in, and the log says so.
TEST_F(ServiceStart, CutAllowListServesClosedAndIsLogged) {
    std::string list;
    for (int i = 1; list.size() + 16 < 248; ++i) {
        list += "192.0.2." + std::to_string(i) + " ";
    }
    list.resize(248, ' ');
    list += "127.0.0.1/32";
    ASSERT_EQ(list.substr(247, 12), " 127.0.0.1/3");
    {
        std::ofstream ini(m_tree.Path("Network/Velnet.ini"));
        ini << "[Server]\nAllowedHosts=" << list << "\n";
    }
    StoreSettings(std::to_string(m_port));
    ASSERT_TRUE(StartServer(true));
    std::string message;
    bool ready = false;
    while (!ready && m_notify.Next(message, 20s)) {
        ready = message.find("READY=1") != std::string::npos;
    }
    ASSERT_TRUE(ready) << m_server.Err();
    std::string out, err;
    EXPECT_EQ(ChildProcess::Run({m_tree.Path("TarvexQuery"), "127.0.0.1:" + std::to_string(m_port),
                                 "--threshold", "4294967295"},
                                m_tree.Path("query"), &out, &err),
              1)
        << out;
    m_server.Signal(SIGTERM);
    ASSERT_TRUE(m_server.Wait(30s));
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("<28>", 0), 0u) << lines[0]; // daemon facility, warning
    EXPECT_NE(lines[0].find("AllowedHosts"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"127.0.0.1/3\" matches nothing"), std::string::npos) << lines[0];
}

// A plug-in path the settings could not give back whole is not stored at all.
TEST_F(ServiceStart, TooLongPluginPathIsNotStored) {
    std::string path = m_tree.Path("Network/") + std::string(260, 'v') + ".so";
    std::string out, err;
    EXPECT_EQ(ChildProcess::Run({m_tree.Path("TarvexServer"), "--set-transport", path, "3081"},
                                m_tree.Path("set"), &out, &err),
              2);
    EXPECT_NE(err.find("the plug-in path is too long to be stored"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(m_tree.Path("TarvexServer.ini")));
}

// A tree that others can change: --install refuses it and names the path; a service started from
// it anyway (installed before the change) warns in the log and still serves.
TEST_F(ServiceStart, TreeWritableByOthersIsRefusedByInstallAndWarnedAtStart) {
    ASSERT_EQ(chmod(m_tree.Path("Network").c_str(), 0777), 0);
    std::string out, err;
    EXPECT_EQ(ChildProcess::Run({m_tree.Path("TarvexServer"), "--install"}, m_tree.Path("install"),
                                &out, &err),
              1);
    EXPECT_NE(err.find("could not be installed: " + m_tree.Path("Network") +
                       " can be changed by users other than root"),
              std::string::npos)
        << err;

    StoreSettings(std::to_string(m_port));
    ASSERT_TRUE(StartServer(true));
    std::string message;
    bool ready = false;
    while (!ready && m_notify.Next(message, 20s)) {
        ready = message.find("READY=1") != std::string::npos;
    }
    ASSERT_TRUE(ready) << m_server.Err();
    m_server.Signal(SIGTERM);
    ASSERT_TRUE(m_server.Wait(30s));
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("<28>", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(m_tree.Path("Network") + " can be changed by users other than root"),
              std::string::npos)
        << lines[0];
}

} // namespace
