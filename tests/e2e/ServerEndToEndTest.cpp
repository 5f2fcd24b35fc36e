// TarvexServer --serve from a temporary install tree, queried with TarvexQuery over loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>

#include "ChildProcess.h"
#include "InstallTree.h"
#include "LoopbackProbe.h"
#include "NotifyListener.h"

namespace {

using e2e_test::FreePort;
using e2e_test::WaitListening;
using namespace std::chrono_literals;

// How many of the process's threads sit in clock_nanosleep: a session thread waits there between
// its samples (the server's other threads wait on sockets, signals and condition variables).
int ThreadsBetweenSamples(pid_t pid) {
    int sleeping = 0;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* directory = opendir(tasks.c_str());
    if (!directory) {
        return 0;
    }
    while (dirent* entry = readdir(directory)) {
        std::ifstream syscall(tasks + "/" + entry->d_name + "/syscall");
        long number = -1;
        if (entry->d_name[0] != '.' && (syscall >> number) && number == SYS_clock_nanosleep) {
            ++sleeping;
        }
    }
    closedir(directory);
    return sleeping;
}

class ServerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_server.Complete()) {
            GTEST_SKIP() << "not built: " << m_server.Missing();
        }
        m_port = FreePort();
    }
    std::string Output(const std::string& name) { return m_server.Path(name); }
    int Server(const std::vector<std::string>& arguments, std::string* out = nullptr,
               std::string* err = nullptr) {
        std::vector<std::string> argv{m_server.Path("TarvexServer")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return ChildProcess::Run(argv, Output("server-command"), out, err);
    }
    int Query(const InstallTree& tree, const std::vector<std::string>& arguments,
              std::string* out = nullptr, std::string* err = nullptr) {
        std::vector<std::string> argv{tree.Path("TarvexQuery")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return ChildProcess::Run(argv, Output("query"), out, err);
    }
    std::string Address(const std::string& suffix = "") {
        return "127.0.0.1:" + std::to_string(m_port) + suffix;
    }
    void StartServer(const std::string& config, std::vector<std::string> env = {}) {
        ASSERT_EQ(Server({"--set-transport", m_server.Path("Network/Velnet.so"), config}), 0);
        // LeakSanitizer's scan of thread-local storage trips over the unloaded plug-in's
        // thread-local block and crashes; the leak check itself still runs without that scan.
        env.push_back("LSAN_OPTIONS=use_tls=0");
        ASSERT_TRUE(
            m_serve.Start({m_server.Path("TarvexServer"), "--serve"}, Output("serve"), env));
        ASSERT_TRUE(WaitListening(m_port)) << m_serve.Err();
    }
    void StopServer() {
        m_serve.Signal(SIGTERM);
        ASSERT_TRUE(m_serve.Wait(30s));
        EXPECT_EQ(m_serve.ExitCode(), 0) << m_serve.Err();
        EXPECT_EQ(m_serve.Err().find("Sanitizer"), std::string::npos) << m_serve.Err();
    }

    InstallTree m_server{"server"};
    int m_port = 0;
    ChildProcess m_serve;
};

// The threshold no process reaches: the reply is always "Success".
const std::string kUnreachable = "4294967295";

TEST_F(ServerEndToEnd, QueriesPlainAndEncrypted) {
    // The key is made on the server's side; the client's tree gets a copy of the key file.
    std::string out, err;
    ASSERT_EQ(Query(m_server, {"--generate-key"}, &out, &err), 0) << err;
    EXPECT_EQ(out.rfind("Key generated: 0x", 0), 0u) << out;
    StartServer(std::to_string(m_port) + ";secureavail");

    InstallTree client("client");
    ASSERT_TRUE(client.Complete());
    ASSERT_EQ(Query(client, {Address(), "--threshold", kUnreachable}, &out, &err), 0) << err;
    EXPECT_EQ(out, "Success\n");
    // Encryption demanded without the key: refused, with the transport's text.
    EXPECT_EQ(Query(client, {Address(";secureonly"), "--threshold", kUnreachable}, &out, &err), 1);
    EXPECT_NE(err.find("TarvexQuery: cannot connect to " + Address(";secureonly")),
              std::string::npos)
        << err;

    std::filesystem::copy_file(m_server.Path("Network/kestrel.key"),
                               client.Path("Network/kestrel.key"));
    std::string serverKey, clientKey;
    ASSERT_EQ(Query(m_server, {"--key-id"}, &serverKey), 0);
    ASSERT_EQ(Query(client, {"--key-id"}, &clientKey), 0);
    EXPECT_EQ(serverKey.substr(0, 15), clientKey.substr(0, 15));
    ASSERT_EQ(
        Query(client, {Address(";secureonly"), "--threshold", kUnreachable, "--raw"}, &out, &err),
        0)
        << err;
    EXPECT_EQ(out, "Success");
    // Threshold 0: every process seen in two intervals is listed, this server among them.
    ASSERT_EQ(Query(client, {Address(";secureonly"), "--threshold", "0"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("TarvexServer - "), std::string::npos) << out;
    EXPECT_NE(out.find("% CPU, working\n"), std::string::npos) << out;
    StopServer();
}

TEST_F(ServerEndToEnd, FiftyQueriesAtOnce) {
    StartServer(std::to_string(m_port));
    std::vector<std::unique_ptr<ChildProcess>> queries;
    for (int i = 0; i < 50; ++i) {
        queries.push_back(std::make_unique<ChildProcess>());
        ASSERT_TRUE(queries.back()->Start(
            {m_server.Path("TarvexQuery"), Address(), "--threshold", kUnreachable},
            Output("query-" + std::to_string(i))));
    }
    for (auto& query : queries) {
        ASSERT_TRUE(query->Wait(60s));
        EXPECT_EQ(query->ExitCode(), 0) << query->Err();
        EXPECT_EQ(query->Out(), "Success\n");
    }
    StopServer();
}

TEST_F(ServerEndToEnd, SigtermWhileSessionsRunEndsCleanlyAfterTheirSampling) {
    std::string socketPath = m_server.Path("notify.sock");
    NotifyListener systemd(socketPath);
    StartServer(std::to_string(m_port), {"NOTIFY_SOCKET=" + socketPath});
    std::vector<std::unique_ptr<ChildProcess>> queries;
    int idleSleepers = ThreadsBetweenSamples(m_serve.Pid());
    auto firstQuery = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        queries.push_back(std::make_unique<ChildProcess>());
        ASSERT_TRUE(queries.back()->Start(
            {m_server.Path("TarvexQuery"), Address(), "--threshold", kUnreachable},
            Output("query-" + std::to_string(i))));
    }
    // The stop comes once all three sessions have their request and wait between samples.
    auto bound = std::chrono::steady_clock::now() + 20s;
    while (ThreadsBetweenSamples(m_serve.Pid()) < idleSleepers + 3) {
        ASSERT_LT(std::chrono::steady_clock::now(), bound) << "the three sessions never sampled";
        std::this_thread::sleep_for(5ms);
    }
    m_serve.Signal(SIGTERM);
    ASSERT_TRUE(m_serve.Wait(30s));
    EXPECT_EQ(m_serve.ExitCode(), 0) << m_serve.Err();
    EXPECT_EQ(m_serve.Err().find("Sanitizer"), std::string::npos) << m_serve.Err();
    // The stop waited for the sessions' sampling (three one-second intervals).
    EXPECT_GE(m_serve.Ended() - firstQuery, 2900ms);
    // The sessions are stopped one after another: the first loses its connection at once, a later
    // one may finish its sampling and reply while the stop waits for the ones before it.
    int unanswered = 0;
    for (auto& query : queries) {
        ASSERT_TRUE(query->Wait(30s));
        if (query->ExitCode() == 0) {
            EXPECT_EQ(query->Out(), "Success\n");
        } else {
            EXPECT_EQ(query->ExitCode(), 1);
            EXPECT_NE(query->Err().find("without a reply"), std::string::npos) << query->Err();
            ++unanswered;
        }
    }
    EXPECT_GE(unanswered, 1);
    std::vector<std::string> messages = systemd.Messages();
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages[0], "EXTEND_TIMEOUT_USEC=3000000\nSTATUS=Starting");
    EXPECT_EQ(messages[1], "READY=1\nSTATUS=Running");
    EXPECT_EQ(messages[2], "STOPPING=1\nEXTEND_TIMEOUT_USEC=11000000\nSTATUS=Stopping");
    EXPECT_EQ(messages.back(), "STATUS=Stopped");
}

TEST_F(ServerEndToEnd, WithoutArgumentsTheModeFollowsStandardInput) {
    // Not a terminal: the service. Without settings its loop ends at once and it exits with 0.
    ChildProcess service;
    ASSERT_TRUE(service.Start({m_server.Path("TarvexServer")}, Output("service")));
    ASSERT_TRUE(service.Wait(20s));
    EXPECT_EQ(service.ExitCode(), 0);
    EXPECT_EQ(service.Out(), "");

    // A terminal on standard input: the configuration dialog, which draws on standard output
    // too. With the output going to a file it cannot, says so and ends with 1 (the dialog itself
    // in a real terminal: TerminalDialogTest).
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ChildProcess user;
    ASSERT_TRUE(user.Start({m_server.Path("TarvexServer")}, Output("user"), {}, slave));
    ASSERT_TRUE(user.Wait(20s));
    close(slave);
    close(master);
    EXPECT_EQ(user.ExitCode(), 1);
    EXPECT_NE(user.Err().find("the configuration dialog cannot be shown:\nthe configuration "
                              "dialog needs a terminal on standard input and output"),
              std::string::npos)
        << user.Err();
    EXPECT_FALSE(std::filesystem::exists(m_server.Path("TarvexServer.ini")));

    // --status keeps printing the state and the settings for scripts.
    std::string out, err;
    EXPECT_EQ(Server({"--status"}, &out, &err), 0);
    EXPECT_EQ(out.rfind("Tarvex Service: not installed, not running\n", 0), 0u) << out;
    EXPECT_NE(out.find("Transport config string: \n"), std::string::npos);
}

TEST_F(ServerEndToEnd, AdminOptionsExplainFailures) {
    std::string out, err;
    EXPECT_EQ(Server({"--bogus"}, &out, &err), 2);
    EXPECT_NE(err.find("unknown option '--bogus'"), std::string::npos) << err;
    EXPECT_EQ(Server({"--serve", "extra"}, &out, &err), 2);
    EXPECT_EQ(Server({"--version"}, &out, &err), 0);
    EXPECT_EQ(out.rfind("TarvexServer ", 0), 0u);
    EXPECT_EQ(Server({"--help"}, &out, &err), 0);
    EXPECT_NE(out.find("--set-transport PATH CONFIG"), std::string::npos);

    EXPECT_EQ(Server({"--serve"}, &out, &err), 1);
    EXPECT_NE(err.find("cannot be loaded"), std::string::npos) << err;
    // A library that does not answer the plug-in contract is not stored.
    EXPECT_EQ(Server({"--set-transport", m_server.Path("Network/kestrel.so"), "3081"}, &out, &err),
              1);
    EXPECT_NE(err.find("is not a transport plug-in"), std::string::npos) << err;
    EXPECT_EQ(Server({"--set-transport", m_server.Path("Network/Velnet.so"), ""}, &out, &err), 2);
    EXPECT_FALSE(std::filesystem::exists(m_server.Path("TarvexServer.ini")));

    // The port is taken: the server says why it stops.
    int blocker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    listen(blocker, 1);
    ASSERT_EQ(
        Server({"--set-transport", m_server.Path("Network/Velnet.so"), std::to_string(m_port)}), 0);
    EXPECT_EQ(Server({"--serve"}, &out, &err), 1);
    EXPECT_NE(err.find("could not be opened"), std::string::npos) << err;
    close(blocker);

    if (access("/run/systemd/system", F_OK) != 0) {
        // No systemd on this machine: installation fails and the status says so.
        EXPECT_EQ(Server({"--install"}, &out, &err), 1);
        EXPECT_NE(err.find("could not be installed"), std::string::npos) << err;
        EXPECT_EQ(Server({"--status"}, &out, &err), 0);
        EXPECT_EQ(out.rfind("Tarvex Service: not installed, not running\n", 0), 0u) << out;
    }
}

// Packages ship the unit that --install would write; the program prints it for any install path.
TEST_F(ServerEndToEnd, PrintUnitGivesTheUnitOfInstallForThisOrAnotherProgramPath) {
    std::string out, err;
    EXPECT_EQ(Server({"--print-unit"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("\nExecStart=" + m_server.Path("TarvexServer") + "\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.rfind("[Unit]\n", 0), 0u) << out;
    EXPECT_EQ(Server({"--print-unit", "/usr/lib/tarvex/TarvexServer"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("\nExecStart=/usr/lib/tarvex/TarvexServer\n"), std::string::npos) << out;
    EXPECT_EQ(Server({"--print-unit", "TarvexServer"}, &out, &err), 2);
    EXPECT_NE(err.find("absolute path"), std::string::npos) << err;
    EXPECT_EQ(Server({"--print-unit", "/a", "/b"}, &out, &err), 2);
}

} // namespace
