// The Windows server under Wine's service control manager, queried by the Linux TarvexQuery over
// loopback: the wire format is the same whichever side built it. Needs a Windows build tree, named
// by TARVEX_WINDOWS_BUILD_DIR; the Wine prefix is that tree's own (what its tests use).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ChildProcess.h"
#include "LoopbackProbe.h"
#include "ServerSettings.h"
#include "WinePath.h"

namespace {

using namespace std::chrono_literals;

using e2e_test::FreePort;
using e2e_test::Listening;
using e2e_test::WinePath;

class WineServer : public ::testing::Test {
protected:
    void SetUp() override {
        const char* buildDir = getenv("TARVEX_WINDOWS_BUILD_DIR");
        if (!buildDir || !*buildDir) {
            GTEST_SKIP() << "TARVEX_WINDOWS_BUILD_DIR names no Windows build tree: the "
                            "cross-platform test needs TarvexServer.exe, Velnet.dll and "
                            "kestrel.dll built by the windows preset";
        }
        std::filesystem::path bin = std::filesystem::path(buildDir) / "bin";
        if (!std::filesystem::exists(bin / "TarvexServer.exe") ||
            !std::filesystem::exists(bin / "Network" / "Velnet.dll")) {
            GTEST_SKIP() << "the Windows build tree " << buildDir
                         << " has no TarvexServer.exe or Network/Velnet.dll";
        }
        m_prefix = (std::filesystem::path(buildDir) / "wineprefix").string();
        // Not under /tmp: Wine shows a directory writable by all (the sticky bit is lost) as
        // changeable by everyone, and the service refuses a tree that others can change.
        std::string pattern = (std::filesystem::path(buildDir) / "tarvex-wine-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_tree = pattern;
        std::filesystem::create_directories(m_tree / "Network");
        for (const char* file : {"TarvexServer.exe", "Network/Velnet.dll", "Network/kestrel.dll"}) {
            std::filesystem::copy_file(bin / file, m_tree / file);
        }
        RemoveService();
    }
    void TearDown() override {
        if (m_tree.empty()) {
            return;
        }
        RemoveService();
        std::error_code ignored;
        std::filesystem::remove_all(m_tree, ignored);
    }

    // Runs a Windows program (or one of Wine's own, by name) through the project's launcher.
    int Wine(const std::vector<std::string>& arguments, std::string* out = nullptr) {
        std::vector<std::string> argv{TARVEX_SOURCE_DIR "/scripts/wine-run.sh"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return ChildProcess::Run(argv, (m_tree / "wine").string(), out, nullptr,
                                 {"TARVEX_WINEPREFIX=" + m_prefix, "WINEDEBUG=-all"});
    }
    int Server(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{(m_tree / "TarvexServer.exe").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return Wine(argv);
    }
    bool WaitForState(const std::string& state) {
        auto deadline = std::chrono::steady_clock::now() + 40s;
        for (;;) {
            std::string out;
            Wine({"sc", "query", "Tarvex"}, &out);
            if (out.find(state) != std::string::npos) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(200ms);
        }
    }
    void RemoveService() {
        std::string out;
        Wine({"sc", "query", "Tarvex"}, &out);
        if (out.find("RUNNING") != std::string::npos || out.find("PENDING") != std::string::npos) {
            Wine({"sc", "stop", "Tarvex"});
            WaitForState("STOPPED");
        }
        Wine({"sc", "delete", "Tarvex"});
    }
    std::string Query() {
        return (std::filesystem::path(GetModuleDirectory(nullptr)) / "TarvexQuery").string();
    }

    std::string m_prefix;
    std::filesystem::path m_tree;
};

TEST_F(WineServer, LinuxClientQueriesTheWindowsServiceAndStopsIt) {
    int port = FreePort();
    ASSERT_EQ(Server({"--set-transport", WinePath(m_tree / "Network" / "Velnet.dll"),
                      std::to_string(port)}),
              0);
    ASSERT_EQ(Server({"--install"}), 0);
    ASSERT_EQ(Wine({"sc", "start", "Tarvex"}), 0);
    ASSERT_TRUE(WaitForState("RUNNING"));
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!Listening(port) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    std::string address = "127.0.0.1:" + std::to_string(port);
    std::string out, err;
    ASSERT_EQ(ChildProcess::Run({Query(), address, "--threshold", "4294967295"},
                                (m_tree / "query").string(), &out, &err),
              0)
        << err;
    EXPECT_EQ(out, "Success\n");
    // Threshold 0 lists every process seen in two intervals: the service itself is one.
    ASSERT_EQ(ChildProcess::Run({Query(), address, "--threshold", "0"}, (m_tree / "query").string(),
                                &out, &err),
              0)
        << err;
    EXPECT_NE(out.find("TarvexServer.exe - "), std::string::npos) << out;

    // A stop through the service manager while queries are being sampled. However long Wine
    // takes to start "sc" and deliver the stop, queries keep starting until the service is seen
    // stopped, so the stop always meets sessions mid-sampling (each samples for three seconds).
    std::vector<std::unique_ptr<ChildProcess>> inFlight;
    std::atomic<bool> stopped{false};
    std::thread starter([&] {
        for (int i = 0; !stopped; ++i) {
            auto query = std::make_unique<ChildProcess>();
            if (query->Start({Query(), address, "--threshold", "4294967295"},
                             (m_tree / ("inflight-" + std::to_string(i))).string())) {
                inFlight.push_back(std::move(query));
            }
            std::this_thread::sleep_for(300ms); // the pace of the queries, not a wait for them
        }
    });
    EXPECT_EQ(Wine({"sc", "stop", "Tarvex"}), 0);
    EXPECT_TRUE(WaitForState("STOPPED"));
    stopped = true;
    starter.join();
    ASSERT_FALSE(inFlight.empty());
    int unanswered = 0;
    for (auto& query : inFlight) {
        ASSERT_TRUE(query->Wait(30s));
        if (query->ExitCode() != 0) {
            // Unanswered, or (started once the service had stopped listening) not connected.
            EXPECT_EQ(query->ExitCode(), 1) << query->Err();
            unanswered += query->Err().find("without a reply") != std::string::npos;
        } else {
            EXPECT_EQ(query->Out(), "Success\n");
        }
    }
    EXPECT_GE(unanswered, 1);
    EXPECT_FALSE(Listening(port));

    ASSERT_EQ(Server({"--uninstall"}), 0);
    Wine({"sc", "query", "Tarvex"}, &out);
    EXPECT_EQ(out.find("RUNNING"), std::string::npos);
}

} // namespace
