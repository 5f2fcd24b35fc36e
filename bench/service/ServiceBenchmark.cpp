// 200 and 1,000 load queries at once against one TarvexServer --serve: every reply must be right;
// reported are the latency percentiles over all queries, the server's CPU time per query and its
// peak resident memory. The server runs from a temporary install tree beside which nothing else
// listens, with the transport's per-peer bounds raised in its own settings file (all queries come
// from one address); the client is one bound plug-in of the server's kind (Velnet plain, or Sealnet
// holding the server's key) whose client transports run on one thread per query.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <latch>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "LoopbackProbe.h"
#include "platform/DescriptorLimit.h"
#include "ProcessCpu.h"
#include "QueryClient.h"
#include "ServerSettings.h"

extern char** environ;

namespace {

// The server's peak resident set, from /proc/<pid>/status (VmHWM), in MiB; -1 when unreadable.
double PeakResidentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return -1;
}

pid_t Spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitExit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using e2e_test::CpuSeconds;

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// The server in its own install tree, ended with SIGTERM by its process id.
class ServerUnderTest {
public:
    // plugin: "Velnet" or "Sealnet" (which gets a fresh key file beside it).
    explicit ServerUnderTest(const std::string& plugin) : m_plugin(plugin) {
        std::filesystem::path bin = GetModuleDirectory(nullptr);
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tarvex-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            return;
        }
        m_tree = pattern;
        std::filesystem::create_directories(m_tree / "Network");
        for (std::string file : {std::string("TarvexServer"), "Network/" + m_plugin + ".so",
                                 std::string("Network/kestrel.so")}) {
            std::filesystem::copy_file(bin / file, m_tree / file);
        }
        // Every query comes from 127.0.0.1: the per-peer bounds must hold them all at once.
        if (m_plugin == "Sealnet") {
            std::ofstream key(m_tree / "Network/sealnet.key", std::ios::binary);
            std::random_device random;
            for (int i = 0; i < 32; ++i) {
                key.put(static_cast<char>(random()));
            }
        }
        std::ofstream settings(m_tree / ("Network/" + m_plugin + ".ini"));
        settings << "[Server]\nMaxPendingPerHost=2048\nMaxConnections=4096\n"
                    "MaxConnectionsPerHost=4096\n";
        settings.close();
        m_port = e2e_test::FreePort();
        std::string program = (m_tree / "TarvexServer").string();
        pid_t set = Spawn({program, "--set-transport", Plugin(), std::to_string(m_port)});
        if (set < 0 || WaitExit(set) != 0) {
            return;
        }
        m_pid = Spawn({program, "--serve"});
        m_ready = m_pid > 0 && e2e_test::WaitListening(m_port, std::chrono::seconds(10));
    }
    ~ServerUnderTest() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            WaitExit(m_pid);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_tree, ignored);
    }
    bool Ready() const { return m_ready; }
    pid_t Pid() const { return m_pid; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string Plugin() const { return (m_tree / ("Network/" + m_plugin + ".so")).string(); }

private:
    std::string m_plugin;
    std::filesystem::path m_tree;
    int m_port = 0;
    pid_t m_pid = -1;
    bool m_ready = false;
};

void BM_SimultaneousQueries(benchmark::State& state, const std::string& plugin) {
    const int simultaneous = static_cast<int>(state.range(0));
    // One socket per query on this side as well.
    tarvex::platform::RaiseDescriptorLimit(static_cast<uint64_t>(simultaneous) * 2 + 256);
    ServerUnderTest server(plugin);
    CQueryClient client;
    if (!server.Ready() || !client.Load(server.Plugin())) {
        state.SkipWithError("the server or the client plug-in could not be started");
        return;
    }
    std::vector<double> latencies;
    int wrong = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        std::vector<double> round(simultaneous, -1);
        std::vector<std::string> errors(simultaneous);
        std::latch start(simultaneous + 1);
        std::vector<std::thread> threads;
        for (int i = 0; i < simultaneous; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                std::string report;
                auto begin = std::chrono::steady_clock::now();
                bool answered =
                    client.Query(server.Address(), 0xFFFFFFFFu, 0, 60000, report, errors[i]);
                auto end = std::chrono::steady_clock::now();
                if (answered && report == "Success") {
                    round[i] = std::chrono::duration<double>(end - begin).count();
                } else if (answered) {
                    errors[i] = "wrong reply: " + report;
                }
            });
        }
        double cpuBefore = CpuSeconds(server.Pid());
        start.arrive_and_wait();
        for (std::thread& thread : threads) {
            thread.join();
        }
        // The sessions end after their replies: give them a moment before reading the CPU time.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cpuSeconds += CpuSeconds(server.Pid()) - cpuBefore;
        for (int i = 0; i < simultaneous; ++i) {
            if (round[i] < 0) {
                ++wrong;
                fprintf(stderr, "query %d: %s\n", i, errors[i].c_str());
            } else {
                latencies.push_back(round[i]);
            }
        }
    }
    double queries = static_cast<double>(state.iterations() * simultaneous);
    state.counters["queries"] = queries;
    state.counters["wrong_or_failed"] = wrong;
    state.counters["p50_s"] = Percentile(latencies, 0.50);
    state.counters["p99_s"] = Percentile(latencies, 0.99);
    state.counters["max_s"] = Percentile(latencies, 1.0);
    state.counters["server_cpu_ms_per_query"] = cpuSeconds * 1000.0 / queries;
    state.counters["server_peak_rss_mib"] = PeakResidentMiB(server.Pid());
    if (wrong != 0) {
        state.SkipWithError("some replies were missing or wrong");
    }
}

BENCHMARK_CAPTURE(BM_SimultaneousQueries, velnet, std::string("Velnet"))
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SimultaneousQueries, sealnet, std::string("Sealnet"))
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
