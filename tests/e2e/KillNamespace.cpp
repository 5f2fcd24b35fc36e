/*
 * Runs a test that ends processes in a PID namespace where it sees only what it started itself.
 * RunCurrentTestInOwnNamespace starts the test program again under unshare, limited to the current
 * test, and passes on its result; in that second run InOwnNamespace is true. There
 * PrivateSystemLog puts its own /dev/log in place, and a reader thread collects what is sent to
 * it. PrepareTree comes first, since StartServer and Query use its tree and port, and StopServer
 * ends the server and checks how it went.
 */
#include "KillNamespace.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "LoopbackProbe.h"

namespace e2e_test {

namespace {

using namespace std::chrono_literals;

// Set in the environment of the re-run inside the namespace.
constexpr const char* kInNamespaceVariable = "TARVEX_E2E_PID_NAMESPACE";

std::string FindUnshare() {
    // Full paths, because ChildProcess starts programs with posix_spawn, which does not search
    // PATH.
    for (const char* candidate : {"/usr/bin/unshare", "/bin/unshare"}) {
        if (access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return std::string();
}

std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

// Both signs are needed: children inherit the variable, and process 1 alone could be the init of a
// container the tests run in. unshare forks the test program as the first process of the
// namespace, so it has id 1 there.
bool InOwnNamespace() {
    const char* marker = std::getenv(kInNamespaceVariable);
    return marker && *marker && getpid() == 1;
}

std::vector<long> OtherProcesses() {
    std::vector<long> others;
    DIR* proc = opendir("/proc");
    if (!proc) {
        // An unreadable /proc must not look like an empty namespace, so the list then holds an id
        // no process has.
        return {-1};
    }
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Names made of digits throughout are processes: "42" is read to its end, while "self"
        // stops at once with a pid of 0.
        if (*end == '\0' && pid > 0 && pid != getpid()) {
            others.push_back(pid);
        }
    }
    closedir(proc);
    return others;
}

ScratchFolder::ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarvex-killns-XXXXXX").string();
    if (mkdtemp(pattern.data())) {
        m_path = pattern;
    }
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    if (!m_path.empty()) {
        std::filesystem::remove_all(m_path, ignored);
    }
}

void RunCurrentTestInOwnNamespace() {
    std::string unshare = FindUnshare();
    if (unshare.empty()) {
        GTEST_SKIP() << "unshare (util-linux) is not installed: the kill flag is tested only "
                        "inside a PID namespace of its own";
    }
    ScratchFolder scratch;
    std::string err;
    // A trial run with the same namespace options tells a machine that does not allow them, which
    // skips the test, from a test that fails.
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
    // --kill-child: should this process end the unshare, the namespace's init goes with it, and
    // with the init everything in the namespace.
    ASSERT_TRUE(inner.Start({unshare, "--pid", "--fork", "--mount-proc", "--kill-child", self,
                             "--gtest_filter=" + name, "--gtest_color=no"},
                            scratch.Path("inner"), {std::string(kInNamespaceVariable) + "=1"}));
    ASSERT_TRUE(inner.Wait(180s)) << "the test in its namespace did not end";
    std::string output = inner.Out() + inner.Err();
    // A skipped test also exits with 0, so only its output tells. Colour is off because escape
    // codes would split the marker from the name.
    if (output.find("[  SKIPPED ] " + name) != std::string::npos) {
        GTEST_SKIP() << "inside the namespace:\n" << output;
    }
    EXPECT_EQ(inner.ExitCode(), 0) << output;
    // Exit code 0 does not prove that the test ran, as a filter matching no test can give it too.
    EXPECT_NE(output.find("[       OK ] " + name), std::string::npos) << output;
}

// --- PrivateSystemLog ---

PrivateSystemLog::~PrivateSystemLog() {
    // The reader polls without a timeout, so it needs the stop byte before the join. The
    // descriptors are closed only after it has ended.
    if (m_reader.joinable()) {
        char stop = 1;
        (void)!write(m_stop[1], &stop, 1);
        m_reader.join();
    }
    for (int fd : {m_socket, m_stop[0], m_stop[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool PrivateSystemLog::Start(std::string& error) {
    // Checked before any mount, as the tmpfs below would otherwise hide the machine's real /dev.
    if (!InOwnNamespace()) {
        error = "only inside the test's own namespace";
        return false;
    }
    // The namespace's mounts are private (unshare's default), so nothing here reaches the host.
    // The old /dev stays reachable through a descriptor opened before it is covered, and the
    // device nodes the programs use are bound from it into a fresh /dev.
    int oldDev = open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (oldDev < 0) {
        error = ErrnoText("open /dev");
        return false;
    }
    // With descriptor 5, "null" is reached as /proc/self/fd/5/null, even once the path /dev leads
    // to the tmpfs.
    std::string keep = "/proc/self/fd/" + std::to_string(oldDev);
    if (mount("tarvex-dev", "/dev", "tmpfs", MS_NOSUID, "mode=755") != 0) {
        error = ErrnoText("tmpfs on /dev");
        close(oldDev);
        return false;
    }
    for (const char* node : {"null", "zero", "full", "random", "urandom", "tty"}) {
        std::string source = keep + "/" + node;
        std::string target = std::string("/dev/") + node;
        if (access(source.c_str(), F_OK) != 0) {
            continue;
        }
        // A bind mount needs an existing target, here an empty file.
        std::ofstream(target).close();
        if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            error = ErrnoText("bind " + source);
            close(oldDev);
            return false;
        }
    }
    for (const char* directory : {"shm", "pts"}) {
        std::string source = keep + "/" + directory;
        std::string target = std::string("/dev/") + directory;
        if (access(source.c_str(), F_OK) == 0) {
            mkdir(target.c_str(), 0755);
            mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
        }
    }
    close(oldDev);
    (void)!symlink("/proc/self/fd", "/dev/fd");
    (void)!symlink("/proc/self/fd/0", "/dev/stdin");
    (void)!symlink("/proc/self/fd/1", "/dev/stdout");
    (void)!symlink("/proc/self/fd/2", "/dev/stderr");

    m_socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/dev/log");
    if (m_socket < 0 ||
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        pipe2(m_stop, O_CLOEXEC) != 0) {
        error = ErrnoText("/dev/log");
        return false;
    }
    chmod("/dev/log", 0666);
    m_reader = std::thread(&PrivateSystemLog::Read, this);
    return true;
}

void PrivateSystemLog::Read() {
    char buffer[8192];
    for (;;) {
        pollfd waits[2] = {{m_socket, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (waits[1].revents) {
            return;
        }
        // One recv takes one datagram, that is one message, cut at 8192 bytes.
        ssize_t length = recv(m_socket, buffer, sizeof buffer, 0);
        if (length > 0) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_lines.emplace_back(buffer, static_cast<size_t>(length));
            m_arrived.notify_all();
        }
    }
}

std::vector<std::string> PrivateSystemLog::Lines() {
    // The copy is made under the lock, so callers can go through it while the reader adds lines.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
}

std::vector<std::string> PrivateSystemLog::LinesWith(const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : Lines()) {
        if (line.find(text) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

bool PrivateSystemLog::WaitFor(const std::vector<std::string>& texts,
                               std::chrono::milliseconds timeout) {
    // One line must hold all the texts; finding them spread over two lines does not count. Lines
    // from before the call do count, as the predicate is tried before waiting.
    auto holdsAll = [&texts](const std::string& line) {
        return std::all_of(texts.begin(), texts.end(), [&line](const std::string& text) {
            return line.find(text) != std::string::npos;
        });
    };
    std::unique_lock<std::mutex> held(m_lock);
    return m_arrived.wait_for(
        held, timeout, [&] { return std::any_of(m_lines.begin(), m_lines.end(), holdsAll); });
}

// --- KillNamespaceTest ---

void KillNamespaceTest::PrepareTree() {
    // Anything else alive here could be ended by a query with --kill. A failed ASSERT or a skip
    // leaves only this function, so the caller must check for it before going on.
    ASSERT_EQ(OtherProcesses(), std::vector<long>{})
        << "the namespace holds processes this test did not start";
    m_tree.emplace("kill");
    if (!m_tree->Complete()) {
        GTEST_SKIP() << "not built: " << m_tree->Missing();
    }
    std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    for (const char* name : {"tvx_burner", "tvx_sleeper"}) {
        std::error_code error;
        // One program under two names, so its processes can be told apart by name.
        std::filesystem::copy_file(bin / "tvx_load_child", Path(name), error);
        ASSERT_FALSE(error) << "not built: " << (bin / "tvx_load_child") << ": " << error.message();
    }
    m_port = FreePort();
    ASSERT_NE(m_port, 0);
}

void KillNamespaceTest::StartServer(
    const std::string& options, const std::vector<std::pair<std::string, std::string>>& settings) {
    ASSERT_EQ(ChildProcess::Run({Path("TarvexServer"), "--set-transport", Path("Network/Velnet.so"),
                                 std::to_string(m_port) + options},
                                Path("set-transport")),
              0);
    if (!settings.empty()) {
        std::ofstream file(Path("TarvexServer.ini"), std::ios::app);
        for (const auto& [key, value] : settings) {
            file << key << "=" << value << "\n";
        }
    }
    // LeakSanitizer's scan of thread-local storage trips over the unloaded plug-in's thread-local
    // block; the leak check itself still runs without that scan.
    ASSERT_TRUE(m_server.Start({Path("TarvexServer"), "--serve"}, Path("serve"),
                               {"LSAN_OPTIONS=use_tls=0"}));
    ASSERT_TRUE(WaitListening(m_port)) << m_server.Err();
}

void KillNamespaceTest::StopServer() {
    ASSERT_TRUE(StillRunning(m_server)) << m_server.Err();
    // A server that dies of the signal instead of handling it gives -15 as ExitCode, so the check
    // for 0 demands an orderly exit.
    m_server.Signal(SIGTERM);
    ASSERT_TRUE(m_server.Wait(30s));
    EXPECT_EQ(m_server.ExitCode(), 0) << m_server.Err();
    EXPECT_EQ(m_server.Err().find("Sanitizer"), std::string::npos) << m_server.Err();
}

std::string KillNamespaceTest::Query(uint32_t threshold, bool kill, const std::string& options) {
    std::vector<std::string> argv{Path("TarvexQuery"), Address() + options, "--threshold",
                                  std::to_string(threshold), "--raw"};
    if (kill) {
        argv.push_back("--kill");
    }
    std::string out, err;
    int code = ChildProcess::Run(argv, Path("query"), &out, &err);
    // EXPECT, because ASSERT cannot be used in a function that returns a value; the output is
    // returned even after a failure.
    EXPECT_EQ(code, 0) << err;
    return out;
}

uint32_t KillNamespaceTest::Threshold() {
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // A fifth of one processor's share in whole percent, at least 1: 4 processors give 100 / 4 / 5
    // = 5, and 64 give 1 / 5 = 0, raised to 1. The inner max guards against sysconf's -1.
    return static_cast<uint32_t>(std::max(1L, 100 / std::max(1L, processors) / 5));
}

double KillNamespaceTest::OneProcessorShare() {
    return 100.0 / static_cast<double>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

} // namespace e2e_test
