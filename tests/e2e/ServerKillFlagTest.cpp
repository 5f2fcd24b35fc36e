// The kill flag for real: TarvexServer --serve from a temporary install tree ends the processes
// that a TarvexQuery --kill reports, inside a PID namespace of the test's own (KillNamespace.h).
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <regex>
#include <thread>

#include "KillNamespace.h"
#include "LoopbackProbe.h"

namespace {

using namespace std::chrono_literals;

class ServerKillFlag : public e2e_test::KillNamespaceTest {};

TEST_F(ServerKillFlag, KillQueryEndsTheBurnerOnlyAndReportOnlyQueryEndsNothing) {
    KILL_NAMESPACE_TEST_PROLOGUE();
    StartServer();
    ChildProcess burner, sleeper;
    ASSERT_TRUE(burner.Start({Path("tvx_burner"), "burn", "120"}, Path("burner")));
    ASSERT_TRUE(sleeper.Start({Path("tvx_sleeper"), "sleep", "120"}, Path("sleeper")));
    std::this_thread::sleep_for(300ms);

    // Report only: the burner is named, with a peak at or above the threshold, and stays.
    const std::regex working("tvx_burner - ([0-9]+)% CPU, working");
    std::smatch match;
    std::string report = Query(Threshold(), false);
    ASSERT_TRUE(std::regex_match(report, match, working)) << report;
    EXPECT_GE(std::stoi(match[1]), static_cast<int>(Threshold())) << report;
    EXPECT_TRUE(StillRunning(burner));
    EXPECT_TRUE(StillRunning(sleeper));

    // The kill flag: the same report, and the burner ended by the server.
    const std::regex killed("tvx_burner - ([0-9]+)% CPU, killed");
    report = Query(Threshold(), true);
    ASSERT_TRUE(std::regex_match(report, match, killed)) << report;
    int peak = std::stoi(match[1]);
    RecordProperty("burner_peak", peak);
    EXPECT_GE(peak, static_cast<int>(Threshold())) << report;
    EXPECT_LE(peak, OneProcessorShare() + 2) << report;
    ASSERT_TRUE(burner.Wait(10s)) << "the burner still runs after it was reported killed";
    EXPECT_EQ(burner.ExitCode(), -SIGKILL);
    EXPECT_TRUE(StillRunning(sleeper));

    // The server lives on and answers.
    ASSERT_TRUE(StillRunning(m_server)) << m_server.Err();
    EXPECT_EQ(Query(0xFFFFFFFFu, true), "Success");

    StopServer();
    EXPECT_TRUE(StillRunning(sleeper));
}

// The privileges of the installed service, for real: a user other than root whose only capability
// is CAP_KILL (as the unit grants it) samples every process, also those of other users, and ends
// a burner of another user (root here) that it reports. Without the capability the same server
// reports the burner but cannot end it, which shows that the capability is what does it.
class ServerLeastPrivilege : public ServerKillFlag, public ::testing::WithParamInterface<bool> {
protected:
    // The tree and its settings belong to the unprivileged user, who must read them.
    void GiveTreeTo(uid_t user, gid_t group) {
        ASSERT_EQ(chown(Path("").c_str(), user, group), 0);
        ASSERT_EQ(chmod(Path("").c_str(), 0755), 0);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Path(""))) {
            ASSERT_EQ(lchown(entry.path().c_str(), user, group), 0) << entry.path();
        }
    }
};

TEST_P(ServerLeastPrivilege, UnprivilegedServerSamplesEveryProcessAndKillsOnlyWithCapKill) {
    if (e2e_test::InOwnNamespace() && access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "setpriv (util-linux) is not installed";
    }
    KILL_NAMESPACE_TEST_PROLOGUE();
    bool capKill = GetParam();
    ASSERT_EQ(ChildProcess::Run({Path("TarvexServer"), "--set-transport", Path("Network/Velnet.so"),
                                 std::to_string(m_port)},
                                Path("set-transport")),
              0);
    constexpr uid_t kNobody = 65534;
    GiveTreeTo(kNobody, kNobody);
    std::string caps = capKill ? "-all,+kill" : "-all";
    ASSERT_TRUE(
        m_server.Start({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                        "--inh-caps=" + caps, "--ambient-caps=" + caps, "--bounding-set=" + caps,
                        "--no-new-privs", Path("TarvexServer"), "--serve"},
                       Path("serve"), {"LSAN_OPTIONS=use_tls=0"}));
    ASSERT_TRUE(e2e_test::WaitListening(m_port)) << m_server.Err();
    // The server really runs as that user, with that capability alone.
    std::ifstream statusFile("/proc/" + std::to_string(m_server.Pid()) + "/status");
    std::string status((std::istreambuf_iterator<char>(statusFile)),
                       std::istreambuf_iterator<char>());
    EXPECT_NE(status.find("\nUid:\t65534\t65534\t65534\t65534\n"), std::string::npos) << status;
    EXPECT_NE(
        status.find(capKill ? "\nCapEff:\t0000000000000020\n" : "\nCapEff:\t0000000000000000\n"),
        std::string::npos)
        << status;
    ChildProcess burner, sleeper;
    ASSERT_TRUE(burner.Start({Path("tvx_burner"), "burn", "120"}, Path("burner")));
    ASSERT_TRUE(sleeper.Start({Path("tvx_sleeper"), "sleep", "120"}, Path("sleeper")));

    // Threshold 0: every process seen in two intervals is reported, root's as well as its own.
    std::string report = Query(0, false);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    for (const std::string& name : {self, std::string("tvx_burner"), std::string("tvx_sleeper"),
                                    std::string("TarvexServer")}) {
        EXPECT_NE(report.find(name + " - "), std::string::npos) << name << " in " << report;
    }

    report = Query(Threshold(), true);
    if (capKill) {
        EXPECT_TRUE(std::regex_match(report, std::regex("tvx_burner - [0-9]+% CPU, killed")))
            << report;
        ASSERT_TRUE(burner.Wait(10s)) << "the burner still runs after it was reported killed";
        EXPECT_EQ(burner.ExitCode(), -SIGKILL);
    } else {
        EXPECT_TRUE(std::regex_match(
            report, std::regex("tvx_burner - [0-9]+% CPU, failed to kill: Operation not "
                               "permitted")))
            << report;
        EXPECT_TRUE(StillRunning(burner));
    }
    EXPECT_TRUE(StillRunning(sleeper));
    m_server.Signal(SIGTERM);
    ASSERT_TRUE(m_server.Wait(30s));
    EXPECT_EQ(m_server.ExitCode(), 0) << m_server.Err();
}

INSTANTIATE_TEST_SUITE_P(Capabilities, ServerLeastPrivilege, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("CapKill")
                                               : std::string("NoCapability");
                         });

} // namespace
