#pragma once
// End-to-end tests that let a real server end real processes. That is only safe where the server
// sees nothing but what the test started, so each such test re-runs itself as the init process of a
// PID namespace of its own (unshare --pid --fork --mount-proc) and does its work there; when that
// init ends, the kernel ends whatever is left in the namespace. The namespace also has a mount
// namespace of its own, in which the test can give the server a system log that only it reads.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "InstallTree.h"

namespace e2e_test {

// True in the re-run inside the test's own namespace.
bool InOwnNamespace();

// Outside the namespace: runs the current test again as the init of a new PID namespace and takes
// over its outcome (passed, failed with the inner output, or skipped with its reason).
void RunCurrentTestInOwnNamespace();

// The process ids /proc shows besides this process.
std::vector<long> OtherProcesses();

// A folder for the outputs of the programs a test runs; removed at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    std::string Path(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Inside the namespace: a system log of the test's own. /dev of the namespace's mount namespace is
// replaced by a private one that keeps the device nodes and in which /dev/log is a socket that this
// object reads, so that whatever the namespace's processes write with syslog arrives here (and
// nowhere else). Threads: a reader thread of its own; Lines and WaitFor may be called from any.
class PrivateSystemLog {
public:
    PrivateSystemLog() = default;
    ~PrivateSystemLog();
    PrivateSystemLog(const PrivateSystemLog&) = delete;
    PrivateSystemLog& operator=(const PrivateSystemLog&) = delete;

    // False, with the reason, when /dev could not be replaced or the socket not made.
    bool Start(std::string& error);
    std::vector<std::string> Lines();
    // Waits until a line holding every one of the texts has arrived; false after the timeout.
    bool WaitFor(const std::vector<std::string>& texts,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The lines holding text.
    std::vector<std::string> LinesWith(const std::string& text);

private:
    void Read();

    int m_socket = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<std::string> m_lines;
};

// The fixture of the kill tests: inside the namespace, a temporary install tree with the load child
// under the names the reports are to show, a server started from it and queries through
// TarvexQuery.
class KillNamespaceTest : public ::testing::Test {
protected:
    // The install tree and a free port; skips when something is not built.
    void PrepareTree();
    std::string Path(const std::string& name) const { return m_tree->Path(name); }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

    // Stores the transport (with config "<port><options>") and the given "key=value" lines of
    // section "General" in the tree's server settings, and starts TarvexServer --serve.
    void StartServer(const std::string& options = "",
                     const std::vector<std::pair<std::string, std::string>>& settings = {});
    // Ends the server with SIGTERM and checks that it ended cleanly.
    void StopServer();

    // One query; the report text exactly as the server sent it.
    std::string Query(uint32_t threshold, bool kill, const std::string& options = "");

    // A fifth of one processor's share of the machine: the burner reaches it even while the
    // machine is busy with other work, an idle process never.
    static uint32_t Threshold();
    static double OneProcessorShare();

    static bool StillRunning(ChildProcess& child) {
        return !child.Wait(std::chrono::milliseconds(0));
    }

    std::optional<InstallTree> m_tree;
    int m_port = 0;
    ChildProcess m_server;
};

// In a TEST_F body of a KillNamespaceTest: outside the namespace, run the test inside one and
// return; inside, prepare the tree and return if that skipped or failed.
#define KILL_NAMESPACE_TEST_PROLOGUE()                                                             \
    if (!::e2e_test::InOwnNamespace()) {                                                           \
        ::e2e_test::RunCurrentTestInOwnNamespace();                                                \
        return;                                                                                    \
    }                                                                                              \
    PrepareTree();                                                                                 \
    if (IsSkipped() || HasFatalFailure()) {                                                        \
        return;                                                                                    \
    }

} // namespace e2e_test
