// The kill flag for real: TarvexServer --serve from a temporary install tree ends the processes
// that a TarvexQuery --kill reports. Ending processes is only safe where the server can see
// nothing but what the test started, so every test here re-runs itself as the init process of a
// PID namespace of its own (unshare --pid --fork --mount-proc) and does its work there. When that
// init ends, the kernel ends whatever is left in the namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "InstallTree.h"
#include "LoopbackProbe.h"

namespace {

using namespace std::chrono_literals;

// Set in the environment of the re-run inside the namespace.
constexpr const char* kInNamespaceVariable = "TARVEX_E2E_PID_NAMESPACE";

bool InOwnNamespace() {
    const char* marker = std::getenv(kInNamespaceVariable);
    return marker && *marker && getpid() == 1;
}

// The process ids /proc shows besides this process.
std::vector<long> OtherProcesses() {
    std::vector<long> others;
    DIR* proc = opendir("/proc");
    if (!proc) {
        return {-1};
    }
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end == '\0' && pid > 0 && pid != getpid()) {
            others.push_back(pid);
        }
    }
    closedir(proc);
    return others;
}

std::string FindUnshare() {
    for (const char* candidate : {"/usr/bin/unshare", "/bin/unshare"}) {
        if (access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return std::string();
}

// A folder for the outputs of the programs the test runs; removed at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tarvex-killns-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            m_path = pattern;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!m_path.empty()) {
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    std::string Path(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

bool StillRunning(ChildProcess& child) {
    return !child.Wait(0ms);
}

class ServerKillFlag : public ::testing::Test {
protected:
    // Outside the namespace: runs the current test again as the init of a new PID namespace and
    // takes over its outcome (passed, failed with the inner output, or skipped with its reason).
    static void RunCurrentTestInOwnNamespace() {
        std::string unshare = FindUnshare();
        if (unshare.empty()) {
            GTEST_SKIP() << "unshare (util-linux) is not installed: the kill flag is tested only "
                            "inside a PID namespace of its own";
        }
        ScratchFolder scratch;
        std::string err;
        if (ChildProcess::Run({unshare, "--pid", "--fork", "--mount-proc", "/bin/true"},
                              scratch.Path("probe"), nullptr, &err) != 0) {
            GTEST_SKIP() << "no PID namespace can be made here (unshare --pid --fork --mount-proc "
                            "needs root or CAP_SYS_ADMIN): "
                         << err;
        }
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        ChildProcess inner;
        // --kill-child: should this process end the unshare, the namespace's init goes with it,
        // and with the init everything in the namespace.
        ASSERT_TRUE(inner.Start({unshare, "--pid", "--fork", "--mount-proc", "--kill-child", self,
                                 "--gtest_filter=" + name, "--gtest_color=no"},
                                scratch.Path("inner"), {std::string(kInNamespaceVariable) + "=1"}));
        ASSERT_TRUE(inner.Wait(180s)) << "the test in its namespace did not end";
        std::string output = inner.Out() + inner.Err();
        if (output.find("[  SKIPPED ] " + name) != std::string::npos) {
            GTEST_SKIP() << "inside the namespace:\n" << output;
        }
        EXPECT_EQ(inner.ExitCode(), 0) << output;
        EXPECT_NE(output.find("[       OK ] " + name), std::string::npos) << output;
    }

    // Inside the namespace: the install tree, with the load child under the names the reports
    // are to show.
    void PrepareTree() {
        ASSERT_EQ(OtherProcesses(), std::vector<long>{})
            << "the namespace holds processes this test did not start";
        m_tree.emplace("kill");
        if (!m_tree->Complete()) {
            GTEST_SKIP() << "not built: " << m_tree->Missing();
        }
        std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        for (const char* name : {"tvx_burner", "tvx_sleeper"}) {
            std::error_code error;
            std::filesystem::copy_file(bin / "tvx_load_child", Path(name), error);
            ASSERT_FALSE(error) << "not built: " << (bin / "tvx_load_child") << ": "
                                << error.message();
        }
        m_port = e2e_test::FreePort();
        ASSERT_NE(m_port, 0);
    }
    std::string Path(const std::string& name) const { return m_tree->Path(name); }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

    void StartServer() {
        ASSERT_EQ(ChildProcess::Run({Path("TarvexServer"), "--set-transport",
                                     Path("Network/Velnet.so"), std::to_string(m_port)},
                                    Path("set-transport")),
                  0);
        // LeakSanitizer's scan of thread-local storage trips over the unloaded plug-in's
        // thread-local block; the leak check itself still runs without that scan.
        ASSERT_TRUE(m_server.Start({Path("TarvexServer"), "--serve"}, Path("serve"),
                                   {"LSAN_OPTIONS=use_tls=0"}));
        ASSERT_TRUE(e2e_test::WaitListening(m_port)) << m_server.Err();
    }

    // One query; the report text exactly as the server sent it.
    std::string Query(uint32_t threshold, bool kill) {
        std::vector<std::string> argv{Path("TarvexQuery"), Address(), "--threshold",
                                      std::to_string(threshold), "--raw"};
        if (kill) {
            argv.push_back("--kill");
        }
        std::string out, err;
        int code = ChildProcess::Run(argv, Path("query"), &out, &err);
        EXPECT_EQ(code, 0) << err;
        return out;
    }

    // A fifth of one processor's share of the machine: the burner reaches it even while the
    // machine is busy with other work, an idle process never.
    static uint32_t Threshold() {
        long processors = sysconf(_SC_NPROCESSORS_ONLN);
        return static_cast<uint32_t>(std::max(1L, 100 / std::max(1L, processors) / 5));
    }
    static double OneProcessorShare() {
        return 100.0 / static_cast<double>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    }

    std::optional<InstallTree> m_tree;
    int m_port = 0;
    ChildProcess m_server;
};

TEST_F(ServerKillFlag, KillQueryEndsTheBurnerOnlyAndReportOnlyQueryEndsNothing) {
    if (!InOwnNamespace()) {
        RunCurrentTestInOwnNamespace();
        return;
    }
    PrepareTree();
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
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

    m_server.Signal(SIGTERM);
    ASSERT_TRUE(m_server.Wait(30s));
    EXPECT_EQ(m_server.ExitCode(), 0) << m_server.Err();
    EXPECT_EQ(m_server.Err().find("Sanitizer"), std::string::npos) << m_server.Err();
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
    if (!InOwnNamespace()) {
        RunCurrentTestInOwnNamespace();
        return;
    }
    if (access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "setpriv (util-linux) is not installed";
    }
    PrepareTree();
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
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
