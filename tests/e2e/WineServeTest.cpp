// TarvexServer.exe --serve under Wine, in the foreground and without the service control manager,
// queried by the Linux TarvexQuery over loopback: plain and encrypted, a kill query that ends the
// test's own burner, and the end an admin gives a foreground server: Ctrl-C, which reaches a Wine
// program as SIGINT and which Wine turns into the console's Ctrl-C event.
//
// The Windows files come from the build tree named by TARVEX_WINDOWS_BUILD_DIR. They run in a Wine
// prefix of this build tree's own (TARVEX_E2E_WINEPREFIX), not in the Windows tree's: the Windows
// suites run their own burners and peers in theirs, and a kill query must see nothing but this
// test's processes. The prefix's wineserver is ended when the suite ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "ChildProcess.h"
#include "InstallTree.h"
#include "LoopbackProbe.h"
#include "ProcessCpu.h"
#include "WinePath.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kLauncher = TARVEX_SOURCE_DIR "/scripts/wine-run.sh";
constexpr const char* kPrefix = TARVEX_E2E_WINEPREFIX;
const std::string kUnreachable = "4294967295";

using e2e_test::WinePath;

std::vector<std::string> WineEnvironment() {
    return {std::string("TARVEX_WINEPREFIX=") + kPrefix, "WINEDEBUG=-all"};
}

using e2e_test::CpuSeconds;

bool StillRunning(ChildProcess& child) {
    return !child.Wait(0ms);
}

class WineServe : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        // The prefix is this suite's alone: its wineserver and whatever still runs in it are ours.
        if (std::filesystem::exists(kPrefix)) {
            std::string scratch = (std::filesystem::temp_directory_path() /
                                   ("tarvex-wineserver-" + std::to_string(getpid())))
                                      .string();
            std::vector<std::string> environment{std::string("WINEPREFIX=") + kPrefix};
            ChildProcess::Run({"/usr/bin/env", "wineserver", "-k"}, scratch, nullptr, nullptr,
                              environment);
            std::error_code ignored;
            std::filesystem::remove(scratch + ".out", ignored);
            std::filesystem::remove(scratch + ".err", ignored);
        }
    }

    void SetUp() override {
        const char* buildDir = std::getenv("TARVEX_WINDOWS_BUILD_DIR");
        if (!buildDir || !*buildDir) {
            GTEST_SKIP() << "TARVEX_WINDOWS_BUILD_DIR names no Windows build tree: these tests "
                            "run TarvexServer.exe, TarvexQuery.exe, Velnet.dll and kestrel.dll "
                            "built by the windows preset";
        }
        m_windowsBin = std::filesystem::path(buildDir) / "bin";
        for (const char* file :
             {"TarvexServer.exe", "TarvexQuery.exe", "Network/Velnet.dll", "Network/kestrel.dll"}) {
            if (!std::filesystem::exists(m_windowsBin / file)) {
                GTEST_SKIP() << "the Windows build tree " << buildDir << " has no " << file;
            }
        }
        m_client.emplace("wine-client");
        if (!m_client->Complete()) {
            GTEST_SKIP() << "not built: " << m_client->Missing();
        }
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tarvex-wineserve-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_tree = pattern;
        std::filesystem::create_directories(m_tree / "Network");
        for (const char* file : {"TarvexServer.exe", "Network/Velnet.dll", "Network/kestrel.dll"}) {
            std::filesystem::copy_file(m_windowsBin / file, m_tree / file);
        }
        // The first program in a new prefix waits for Wine to make it; that is no failure.
        ChildProcess warmUp;
        ASSERT_TRUE(warmUp.Start({kLauncher, (m_tree / "TarvexServer.exe").string(), "--version"},
                                 Output("warm-up"), WineEnvironment()));
        ASSERT_TRUE(warmUp.Wait(300s)) << "Wine did not start TarvexServer.exe";
        ASSERT_EQ(warmUp.ExitCode(), 0) << warmUp.Out() << warmUp.Err();
        m_port = e2e_test::FreePort();
        ASSERT_NE(m_port, 0);
    }

    void TearDown() override {
        // The Wine processes still running are ended by their ids (ChildProcess) before the tree
        // they run from goes.
        m_processes.clear();
        m_serve.reset();
        if (!m_tree.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_tree, ignored);
        }
    }

    std::string Output(const std::string& name) const { return (m_tree / name).string(); }
    std::string Address(const std::string& suffix = "") const {
        return "127.0.0.1:" + std::to_string(m_port) + suffix;
    }

    // Starts a Windows program of the test's tree under Wine; ended by its id at the latest when
    // the test ends.
    ChildProcess& StartWindowsProgram(const std::vector<std::string>& arguments,
                                      const std::string& output) {
        std::vector<std::string> argv{kLauncher};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        m_processes.push_back(std::make_unique<ChildProcess>());
        EXPECT_TRUE(m_processes.back()->Start(argv, Output(output), WineEnvironment()));
        return *m_processes.back();
    }

    void StartServer(const std::string& config, const std::string& plugin = "Velnet.dll") {
        std::vector<std::string> argv{kLauncher, (m_tree / "TarvexServer.exe").string(),
                                      "--set-transport", WinePath(m_tree / "Network" / plugin),
                                      config};
        std::string out, err;
        ASSERT_EQ(ChildProcess::Run(argv, Output("set-transport"), &out, &err, WineEnvironment()),
                  0)
            << out << err;
        m_serve.emplace();
        ASSERT_TRUE(m_serve->Start({kLauncher, (m_tree / "TarvexServer.exe").string(), "--serve"},
                                   Output("serve"), WineEnvironment()));
        ASSERT_TRUE(e2e_test::WaitListening(m_port, 60s)) << m_serve->Err();
    }

    // Ctrl-C: SIGINT to the Wine process of the server, by its id.
    void InterruptServer() { m_serve->Signal(SIGINT); }

    int Query(const InstallTree& client, const std::vector<std::string>& arguments,
              std::string* out = nullptr, std::string* err = nullptr) {
        std::vector<std::string> argv{client.Path("TarvexQuery")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return ChildProcess::Run(argv, Output("query"), out, err);
    }

    // A fifth of one processor's share of the machine: the burner reaches it even while the
    // machine is busy with other work; Wine's own idle processes in the prefix never do.
    static uint32_t Threshold() {
        long processors = sysconf(_SC_NPROCESSORS_ONLN);
        return static_cast<uint32_t>(std::max(1L, 100 / std::max(1L, processors) / 5));
    }

    std::filesystem::path m_windowsBin;
    std::filesystem::path m_tree;
    std::optional<InstallTree> m_client;
    int m_port = 0;
    std::optional<ChildProcess> m_serve;
    std::vector<std::unique_ptr<ChildProcess>> m_processes;
};

TEST_F(WineServe, PlainAndEncryptedQueriesThenCtrlCEndsItAfterItsSessions) {
    // The key is made on the client's side here and copied to the server's Network folder.
    std::string out, err;
    ASSERT_EQ(Query(*m_client, {"--generate-key"}, &out, &err), 0) << err;
    std::filesystem::copy_file(m_client->Path("Network/kestrel.key"),
                               m_tree / "Network" / "kestrel.key");
    StartServer(std::to_string(m_port) + ";secureavail");

    ASSERT_EQ(Query(*m_client, {Address(), "--threshold", kUnreachable, "--raw"}, &out, &err), 0)
        << err;
    EXPECT_EQ(out, "Success");
    ASSERT_EQ(Query(*m_client, {Address(";secureonly"), "--threshold", kUnreachable, "--raw"}, &out,
                    &err),
              0)
        << err;
    EXPECT_EQ(out, "Success");
    // A client without the key that insists on encryption is refused in the negotiation.
    InstallTree keyless("wine-keyless");
    ASSERT_TRUE(keyless.Complete());
    EXPECT_EQ(Query(keyless, {Address(";secureonly"), "--threshold", kUnreachable}, &out, &err), 1);
    EXPECT_NE(err.find("cannot connect to " + Address(";secureonly")), std::string::npos) << err;
    // Threshold 0 over the encrypted connection: the Windows server lists itself.
    ASSERT_EQ(Query(*m_client, {Address(";secureonly"), "--threshold", "0"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("TarvexServer.exe - "), std::string::npos) << out;
    EXPECT_NE(out.find("% CPU, working\n"), std::string::npos) << out;

    // The Windows TarvexQuery, run from the server's tree (so it has the key): answered over the
    // encrypted channel; against a port where nothing listens it fails with the transport's text.
    std::filesystem::copy_file(m_windowsBin / "TarvexQuery.exe", m_tree / "TarvexQuery.exe");
    ChildProcess& windowsQuery =
        StartWindowsProgram({(m_tree / "TarvexQuery.exe").string(), Address(";secureonly"),
                             "--threshold", kUnreachable, "--raw"},
                            "windows-query");
    ASSERT_TRUE(windowsQuery.Wait(120s));
    EXPECT_EQ(windowsQuery.ExitCode(), 0) << windowsQuery.Err();
    EXPECT_EQ(windowsQuery.Out(), "Success");
    std::string nowhere = "127.0.0.1:" + std::to_string(e2e_test::FreePort());
    ChildProcess& refused = StartWindowsProgram(
        {(m_tree / "TarvexQuery.exe").string(), nowhere, "--threshold", kUnreachable}, "refused");
    ASSERT_TRUE(refused.Wait(120s));
    EXPECT_EQ(refused.ExitCode(), 1);
    EXPECT_NE(refused.Err().find("cannot connect to " + nowhere), std::string::npos)
        << refused.Err();

    // Ctrl-C while a session samples: the server closes that session's connection, waits for its
    // worker to finish sampling, and exits with 0.
    ChildProcess inFlight;
    auto queryStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        inFlight.Start({m_client->Path("TarvexQuery"), Address(), "--threshold", kUnreachable},
                       Output("in-flight")));
    std::this_thread::sleep_for(1s);
    InterruptServer();
    ASSERT_TRUE(m_serve->Wait(60s)) << "Ctrl-C did not end the server";
    EXPECT_EQ(m_serve->ExitCode(), 0) << m_serve->Err();
    EXPECT_GE(m_serve->Ended() - queryStart, 2900ms);
    ASSERT_TRUE(inFlight.Wait(30s));
    EXPECT_EQ(inFlight.ExitCode(), 1) << inFlight.Out();
    EXPECT_NE(inFlight.Err().find("without a reply"), std::string::npos) << inFlight.Err();
    EXPECT_FALSE(e2e_test::Listening(m_port));
}

// The sealed transport between the platforms, both ways, with one key made on Linux and copied
// to the Windows tree: the Linux client queries TarvexServer.exe, the Windows client a Linux
// TarvexServer; a Windows client holding another key is refused with the text that says so.
TEST_F(WineServe, SealedQueriesLinuxToWindowsAndBack) {
    if (!std::filesystem::exists(m_windowsBin / "Network/Sealnet.dll")) {
        GTEST_SKIP() << "the Windows build tree has no Network/Sealnet.dll";
    }
    std::string sealnet = m_client->Path("Network/Sealnet.so");
    std::filesystem::copy_file(
        std::filesystem::path(GetModuleDirectory(nullptr)) / "Network/Sealnet.so", sealnet);
    std::string out, err;
    ASSERT_EQ(Query(*m_client, {"--plugin", sealnet, "--generate-key"}, &out, &err), 0) << err;
    std::filesystem::copy_file(m_windowsBin / "Network/Sealnet.dll",
                               m_tree / "Network/Sealnet.dll");
    std::filesystem::copy_file(m_client->Path("Network/sealnet.key"),
                               m_tree / "Network/sealnet.key");

    // Linux to Windows.
    StartServer(std::to_string(m_port), "Sealnet.dll");
    ASSERT_EQ(Query(*m_client,
                    {"--plugin", sealnet, Address(), "--threshold", kUnreachable, "--raw"}, &out,
                    &err),
              0)
        << err;
    EXPECT_EQ(out, "Success");

    // Windows to Linux: the Linux server from the client's tree on a port of its own.
    int linuxPort = e2e_test::FreePort();
    ASSERT_EQ(ChildProcess::Run({m_client->Path("TarvexServer"), "--set-transport", sealnet,
                                 std::to_string(linuxPort)},
                                Output("linux-set-transport"), &out, &err),
              0)
        << err;
    ChildProcess linuxServer;
    ASSERT_TRUE(linuxServer.Start({m_client->Path("TarvexServer"), "--serve"},
                                  Output("linux-serve"), {"LSAN_OPTIONS=use_tls=0"}));
    ASSERT_TRUE(e2e_test::WaitListening(linuxPort)) << linuxServer.Err();
    std::string linuxAddress = "127.0.0.1:" + std::to_string(linuxPort);
    std::filesystem::copy_file(m_windowsBin / "TarvexQuery.exe", m_tree / "TarvexQuery.exe");
    ChildProcess& windowsQuery =
        StartWindowsProgram({(m_tree / "TarvexQuery.exe").string(), "--plugin",
                             WinePath(m_tree / "Network/Sealnet.dll"), linuxAddress, "--threshold",
                             kUnreachable, "--raw"},
                            "windows-sealed-query");
    ASSERT_TRUE(windowsQuery.Wait(120s));
    EXPECT_EQ(windowsQuery.ExitCode(), 0) << windowsQuery.Err();
    EXPECT_EQ(windowsQuery.Out(), "Success");

    // The Windows client with a key of its own: refused, and it says why.
    ChildProcess& newKey =
        StartWindowsProgram({(m_tree / "TarvexQuery.exe").string(), "--plugin",
                             WinePath(m_tree / "Network/Sealnet.dll"), "--generate-key"},
                            "windows-new-key");
    ASSERT_TRUE(newKey.Wait(120s));
    ASSERT_EQ(newKey.ExitCode(), 0) << newKey.Err();
    ChildProcess& refused = StartWindowsProgram({(m_tree / "TarvexQuery.exe").string(), "--plugin",
                                                 WinePath(m_tree / "Network/Sealnet.dll"),
                                                 linuxAddress, "--threshold", kUnreachable},
                                                "windows-refused");
    ASSERT_TRUE(refused.Wait(120s));
    EXPECT_EQ(refused.ExitCode(), 1);
    EXPECT_NE(refused.Err().find("The peer does not hold this key"), std::string::npos)
        << refused.Err();
    // The Linux server serves on.
    ASSERT_EQ(Query(*m_client,
                    {"--plugin", sealnet, linuxAddress, "--threshold", kUnreachable, "--raw"}, &out,
                    &err),
              0)
        << err;
    EXPECT_EQ(out, "Success");
    linuxServer.Signal(SIGTERM);
    ASSERT_TRUE(linuxServer.Wait(30s));
    EXPECT_EQ(linuxServer.ExitCode(), 0) << linuxServer.Err();
}

TEST_F(WineServe, KillQueryEndsTheTestsBurnerAndNothingElse) {
    if (!std::filesystem::exists(m_windowsBin / "tvx_load_child.exe")) {
        GTEST_SKIP() << "the Windows build tree has no tvx_load_child.exe (the windows preset "
                        "builds it from tests/e2e)";
    }
    for (const char* name : {"tvx_burner.exe", "tvx_sleeper.exe"}) {
        std::filesystem::copy_file(m_windowsBin / "tvx_load_child.exe", m_tree / name);
    }
    StartServer(std::to_string(m_port));
    auto burnerStart = std::chrono::steady_clock::now();
    ChildProcess& burner =
        StartWindowsProgram({(m_tree / "tvx_burner.exe").string(), "burn", "120"}, "burner");
    ChildProcess& sleeper =
        StartWindowsProgram({(m_tree / "tvx_sleeper.exe").string(), "sleep", "120"}, "sleeper");
    // The burner is measured from its start on: wait until it is seen burning.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (CpuSeconds(burner.Pid()) < 1.0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_GE(CpuSeconds(burner.Pid()), 1.0) << "the burner does not burn";
    std::string threshold = std::to_string(Threshold());

    // Report only: the burner is named and stays. Wine's own processes in the prefix may still
    // be busy starting up; the kill query follows only once the burner alone reaches the
    // threshold.
    std::string out, err;
    std::smatch match;
    const std::regex working("tvx_burner\\.exe - ([0-9]+)% CPU, working");
    bool burnerAlone = false;
    for (int attempt = 0; attempt < 3 && !burnerAlone; ++attempt) {
        ASSERT_EQ(Query(*m_client, {Address(), "--threshold", threshold, "--raw"}, &out, &err), 0)
            << err;
        burnerAlone = std::regex_match(out, match, working);
    }
    ASSERT_TRUE(burnerAlone) << out;
    EXPECT_TRUE(StillRunning(burner));

    // The kill flag: the same entry, and the burner ended by the server.
    ASSERT_EQ(
        Query(*m_client, {Address(), "--threshold", threshold, "--raw", "--kill"}, &out, &err), 0)
        << err;
    ASSERT_TRUE(
        std::regex_match(out, match, std::regex("tvx_burner\\.exe - ([0-9]+)% CPU, killed")))
        << out;
    int peak = std::stoi(match[1]);
    RecordProperty("burner_peak", peak);
    EXPECT_GE(peak, static_cast<int>(Threshold())) << out;
    EXPECT_LE(peak, 100.0 / static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN)) + 2) << out;
    ASSERT_TRUE(burner.Wait(20s)) << "the burner still runs after it was reported killed";
    // Wine gives the Linux side of a terminated program exit status 0; what tells the server's
    // termination from the burner's own end is the time: it would have burned for 120 s.
    EXPECT_LT(burner.Ended() - burnerStart, 100s);
    EXPECT_TRUE(StillRunning(sleeper));

    // The server lives on and answers; Ctrl-C then ends it.
    ASSERT_TRUE(StillRunning(*m_serve)) << m_serve->Err();
    ASSERT_EQ(
        Query(*m_client, {Address(), "--threshold", kUnreachable, "--raw", "--kill"}, &out, &err),
        0)
        << err;
    EXPECT_EQ(out, "Success");
    InterruptServer();
    ASSERT_TRUE(m_serve->Wait(60s)) << "Ctrl-C did not end the server";
    EXPECT_EQ(m_serve->ExitCode(), 0) << m_serve->Err();
    EXPECT_TRUE(StillRunning(sleeper));
}

} // namespace
