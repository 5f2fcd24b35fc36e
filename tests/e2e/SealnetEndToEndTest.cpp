// TarvexServer --serve with the sealed transport, queried with TarvexQuery --plugin Sealnet over
// loopback: the key made by one end and copied to the other, a client without the key, one with
// another key, a Velnet client against the sealed server (each refused with a text that says why,
// and the server serving the next query), and the server that keeps its key until restarted.
#include <gtest/gtest.h>

#include <filesystem>

#include "ChildProcess.h"
#include "InstallTree.h"
#include "LoopbackProbe.h"

namespace {

using e2e_test::FreePort;
using e2e_test::WaitListening;
using namespace std::chrono_literals;

const std::string kUnreachable = "4294967295";

class SealnetEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        for (InstallTree* tree : {&m_server, &m_client}) {
            if (!tree->Complete()) {
                GTEST_SKIP() << "not built: " << tree->Missing();
            }
            std::error_code error;
            std::filesystem::copy_file(std::filesystem::path(GetModuleDirectory(nullptr)) /
                                           "Network/Sealnet.so",
                                       tree->Path("Network/Sealnet.so"), error);
            ASSERT_FALSE(error) << "Sealnet.so is not built";
        }
        m_port = FreePort();
    }
    void TearDown() override {
        if (m_serving) {
            m_serve.Signal(SIGTERM);
            m_serve.Wait(30s);
        }
    }
    int Run(const InstallTree& tree, const std::string& program,
            const std::vector<std::string>& arguments, std::string* out = nullptr,
            std::string* err = nullptr) {
        std::vector<std::string> argv{tree.Path(program)};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return ChildProcess::Run(argv, m_server.Path("command"), out, err);
    }
    // A query through the tree's Sealnet; 0 on success.
    int SealedQuery(const InstallTree& tree, std::string* out, std::string* err) {
        return Run(
            tree, "TarvexQuery",
            {"--plugin", tree.Path("Network/Sealnet.so"), Address(), "--threshold", kUnreachable},
            out, err);
    }
    int KeyCommand(const InstallTree& tree, const std::string& option, std::string* out) {
        std::string err;
        int code = Run(tree, "TarvexQuery", {"--plugin", tree.Path("Network/Sealnet.so"), option},
                       out, &err);
        EXPECT_EQ(code, 0) << err;
        return code;
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    void StartServer() {
        ASSERT_EQ(
            Run(m_server, "TarvexServer",
                {"--set-transport", m_server.Path("Network/Sealnet.so"), std::to_string(m_port)}),
            0);
        ASSERT_TRUE(m_serve.Start({m_server.Path("TarvexServer"), "--serve"},
                                  m_server.Path("serve"), {"LSAN_OPTIONS=use_tls=0"}));
        m_serving = true;
        ASSERT_TRUE(WaitListening(m_port)) << m_serve.Err();
    }
    void StopServer() {
        m_serve.Signal(SIGTERM);
        ASSERT_TRUE(m_serve.Wait(30s));
        m_serving = false;
        EXPECT_EQ(m_serve.ExitCode(), 0) << m_serve.Err();
        EXPECT_EQ(m_serve.Err().find("Sanitizer"), std::string::npos) << m_serve.Err();
    }

    InstallTree m_server{"sealed-server"};
    InstallTree m_client{"sealed-client"};
    int m_port = 0;
    ChildProcess m_serve;
    bool m_serving = false;
};

TEST_F(SealnetEndToEnd, QueriesOnlyWithTheServersKeyAndServesOnAfterRefusals) {
    std::string serverKey, out, err;
    ASSERT_EQ(KeyCommand(m_server, "--generate-key", &serverKey), 0);
    EXPECT_EQ(serverKey.rfind("Key generated: 0x", 0), 0u) << serverKey;
    EXPECT_EQ(std::filesystem::file_size(m_server.Path("Network/sealnet.key")), 32u);
    StartServer();

    // No key at the client: refused before any byte goes out.
    EXPECT_EQ(SealedQuery(m_client, &out, &err), 1);
    EXPECT_NE(err.find("No key is installed"), std::string::npos) << err;
    // Another key: the server tells the client in its alert.
    std::string otherKey;
    ASSERT_EQ(KeyCommand(m_client, "--generate-key", &otherKey), 0);
    EXPECT_EQ(SealedQuery(m_client, &out, &err), 1);
    EXPECT_NE(err.find("The peer does not hold this key"), std::string::npos) << err;
    // A Velnet client, plain and encrypted-if-possible: never served.
    EXPECT_EQ(Run(m_client, "TarvexQuery", {Address(), "--threshold", kUnreachable}, &out, &err),
              1);
    EXPECT_EQ(out.find("Success"), std::string::npos) << out;
    EXPECT_EQ(Run(m_client, "TarvexQuery",
                  {Address() + ";secureavail", "--threshold", kUnreachable}, &out, &err),
              1);

    // The server's key copied over: the identifiers match and the query goes through.
    std::filesystem::copy_file(m_server.Path("Network/sealnet.key"),
                               m_client.Path("Network/sealnet.key"),
                               std::filesystem::copy_options::overwrite_existing);
    std::string clientKey;
    ASSERT_EQ(KeyCommand(m_client, "--key-id", &clientKey), 0);
    EXPECT_EQ(serverKey.substr(15, 10), clientKey.substr(5, 10));
    ASSERT_EQ(SealedQuery(m_client, &out, &err), 0) << err;
    EXPECT_EQ(out, "Success\n");
    // Threshold 0: the report lists this server among the processes.
    ASSERT_EQ(Run(m_client, "TarvexQuery",
                  {"--plugin", m_client.Path("Network/Sealnet.so"), Address(), "--threshold", "0"},
                  &out, &err),
              0)
        << err;
    EXPECT_NE(out.find("TarvexServer - "), std::string::npos) << out;

    // A new key on the server's side takes effect only when the server starts again.
    std::string newKey;
    ASSERT_EQ(KeyCommand(m_server, "--generate-key", &newKey), 0);
    ASSERT_EQ(SealedQuery(m_client, &out, &err), 0) << err;
    StopServer();
    StartServer();
    EXPECT_EQ(SealedQuery(m_client, &out, &err), 1);
    EXPECT_NE(err.find("The peer does not hold this key"), std::string::npos) << err;
    StopServer();
}

} // namespace
