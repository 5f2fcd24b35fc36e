// Interoperability for real: this (Linux) build's transports against the Windows build's, run
// under Wine by its peer program, over 127.0.0.1, plain and encrypted, in both roles. The Windows
// build directory comes from TARVEX_WINDOWS_BUILD_DIR (environment, else the CMake cache value);
// without it, or without the peer program in it, the tests are skipped and say why.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "PluginHarness.h"

namespace velnet_test {
namespace {

namespace fs = std::filesystem;

std::string WindowsBuildDir() {
    // A variable that is set but empty counts as unset and gives the CMake value.
    const char* env = std::getenv("TARVEX_WINDOWS_BUILD_DIR");
    std::string dir = env && *env ? env : TARVEX_WINDOWS_BUILD_DIR_DEFAULT;
    return dir;
}

// A Windows program's standard output ends its lines with CR LF.
std::string WithoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// The Linux path as Wine's drive Z: sees it.
std::string WinePath(const std::string& path) {
    // For example, "/tmp/a/" becomes "Z:\tmp\a\".
    std::string result = "Z:" + path;
    for (char& c : result) {
        if (c == '/') {
            c = '\\';
        }
    }
    return result;
}

// An empty options string decides three things: the configuration has no option, the peer gets "-"
// in its place, and the expected outcome is "plain".
struct InteropCase {
    const char* name;
    const char* options;
    bool windowsIsServer;
};

class Interop : public ::testing::TestWithParam<InteropCase> {};

// One end runs in this process and the other in the peer, started through popen and judged by the
// lines it prints. The listening end has to start first, because its port is chosen at run time:
// the peer prints it as "PORT n", or StartServer returns it.
TEST_P(Interop, LinuxAndWindowsTransportsTalk) {
    std::string windows = WindowsBuildDir();
    std::string peer = windows + "/bin/velnet_peer.exe";
    // An empty directory is tested for itself, since it would turn the peer's path into
    // "/bin/velnet_peer.exe".
    if (windows.empty() || !fs::exists(peer) || !fs::exists(windows + "/bin/Network/Velnet.dll")) {
        GTEST_SKIP() << "no Windows build with bin/velnet_peer.exe: set TARVEX_WINDOWS_BUILD_DIR "
                        "(or -DTARVEX_WINDOWS_BUILD_DIR=...) to a built windows preset directory";
    }
    const InteropCase& c = GetParam();
    // Both ends get this one key; with different keys, two ends set to ";secureonly" could not
    // agree.
    std::vector<uint8_t> key = RandomKey(16);
    // The Windows side's plug-in directory: its Velnet and kestrel, and the shared key.
    std::string windowsDir = MakeTempDirectory("wine-peer");
    fs::copy_file(windows + "/bin/Network/Velnet.dll", windowsDir + "Velnet.dll");
    fs::copy_file(windows + "/bin/Network/kestrel.dll", windowsDir + "kestrel.dll");
    WriteFile(windowsDir + "kestrel.key", key);
    PluginCopy linux(CopyOptions{CipherKind::kReal, key, ""});
    ASSERT_TRUE(linux.ok());
    std::string options = c.options;
    std::string expectSecure = options.empty() ? "plain" : "encrypted";

    // A shell runs this line, so the Wine path stands in single quotes to keep its backslashes.
    // The options are quoted further down because their ';' would otherwise end the command.
    std::string command = std::string(TARVEX_WINE_RUN) + " " + peer + " '" + WinePath(windowsDir) +
                          "' ";
    char line[256];
    if (c.windowsIsServer) {
        command += "server " + (options.empty() ? std::string("-") : "'" + options + "'");
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        int port = 0;
        // This blocks until the peer has printed its first line, so no connection is tried before
        // the port is known.
        if (std::fgets(line, sizeof line, pipe)) {
            std::sscanf(line, "PORT %d", &port);
        }
        ASSERT_GT(port, 0) << line;
        CTransportClient* client = linux.NewClient();
        client->Create();
        std::string config = LoopbackConfig(static_cast<uint16_t>(port), options);
        EXPECT_EQ(client->Open(config.c_str()), 1);
        EXPECT_EQ(client->Send("request!", 8), 8);
        // "reply:" and the 8 bytes of the request make 14, with no terminating zero on the wire.
        char reply[14] = {};
        EXPECT_TRUE(ReceiveExactly(client, reply, 14));
        EXPECT_EQ(std::string(reply, 14), "reply:request!");
        CPluginString* text = linux.NewString();
        client->GetInfo(text);
        EXPECT_NE(TextOf(text).find(options.empty() ? "secure: no" : "secure: yes, rc4"),
                  std::string::npos);
        text->Release();
        client->Release();
        std::string served = WithoutCarriageReturns(std::fgets(line, sizeof line, pipe) ? line : "");
        EXPECT_EQ(served, "SERVED request! " + expectSecure + "\n");
        // pclose waits for the peer to end and gives its wait status; 0 means a normal exit with
        // code 0.
        EXPECT_EQ(pclose(pipe), 0);
    } else {
        OpenServer opened = StartServer(linux, options);
        ASSERT_EQ(opened.openResult, 1);
        command += "client " + std::to_string(opened.port) + " " +
                   (options.empty() ? std::string("-") : "'" + options + "'");
        // popen returns at once, so the peer starts and connects while this thread waits below.
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        // The time limit has to cover the start of Wine as well as the connection and its
        // negotiation.
        CTransportClient* accepted = WaitAndAccept(opened.server, 60000);
        ASSERT_NE(accepted, nullptr);
        char request[8];
        EXPECT_TRUE(ReceiveExactly(accepted, request, 8));
        EXPECT_EQ(std::string(request, 8), "request!");
        EXPECT_EQ(accepted->Send("reply:request!", 14), 14);
        std::string output;
        // Reads to the end of the peer's output, so the comparison below sees every line it
        // printed.
        while (std::fgets(line, sizeof line, pipe)) {
            output += line;
        }
        EXPECT_EQ(pclose(pipe), 0);
        EXPECT_EQ(WithoutCarriageReturns(output), "OPEN 1 0\nGOT reply:request! " + expectSecure + "\n");
        // Released only after the peer has ended, so the connection stays open while the peer
        // reads its reply.
        accepted->Release();
        opened.server->Release();
    }
    fs::remove_all(windowsDir);
}

// Both ends of a case get the same options, so the mixed pairs are left to the negotiation matrix.
INSTANTIATE_TEST_SUITE_P(
    BothWays, Interop,
    ::testing::Values(InteropCase{"WindowsServerPlain", "", true},
                      InteropCase{"WindowsServerEncrypted", ";secureonly", true},
                      InteropCase{"WindowsClientPlain", "", false},
                      InteropCase{"WindowsClientEncrypted", ";secureonly", false}),
    [](const ::testing::TestParamInfo<InteropCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace velnet_test
