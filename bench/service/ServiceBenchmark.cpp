// 200 and 1,000 load queries at once against one TarvexServer --serve: every reply must be right;
// reported are the latency percentiles over all queries, the server's CPU time per query and its
// peak resident memory. The server runs from a temporary install tree beside which nothing else
// listens, with the transport's per-peer bounds raised in its own settings file (all queries come
// from one address); the client is one bound plug-in of the server's kind (Velnet plain, or Sealnet
// holding the server's key) whose client transports run on one thread per query.
//
// With TARVEX_BENCH_WINDOWS_BIN naming the bin directory of a Windows build, the same runs are
// also made against the Windows server under Wine (velnet_wine, sealnet_wine): its files go into
// the same temporary tree as the Linux ones (the settings file and the key are shared), it runs in
// a Wine prefix of the benchmark's own (TARVEX_BENCH_WINEPREFIX, default <windows build>/
// bench-wineprefix), and the wineserver's CPU time per query is reported beside the server's.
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
#include "WinePath.h"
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

pid_t Spawn(const std::vector<std::string>& arguments,
            const std::vector<std::string>& extraEnvironment = {}) {
    std::vector<char*> envp;
    for (const std::string& variable : extraEnvironment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    for (char** variable = environ; *variable; ++variable) {
        envp.push_back(*variable);
    }
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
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

// Waits up to the given time for the child to end; false when it still runs.
bool WaitExitFor(pid_t pid, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid || ended < 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The Windows build's bin directory when the Wine runs are asked for, else empty.
std::filesystem::path WindowsBin() {
    const char* bin = getenv("TARVEX_BENCH_WINDOWS_BIN");
    return bin && *bin ? std::filesystem::path(bin) : std::filesystem::path();
}

std::string BenchWinePrefix() {
    const char* prefix = getenv("TARVEX_BENCH_WINEPREFIX");
    if (prefix && *prefix) {
        return prefix;
    }
    return (std::filesystem::absolute(WindowsBin()).parent_path() / "bench-wineprefix").string();
}

// The process id of the wineserver of the given prefix (its name starts with "wineserver"; it
// carries WINEPREFIX in its environment), or -1.
pid_t WineserverOf(const std::string& prefix) {
    std::string wanted = "WINEPREFIX=" + prefix;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        if (command.rfind("wineserver", 0) != 0) {
            continue;
        }
        std::ifstream environment(entry.path() / "environ", std::ios::binary);
        std::string variable;
        while (std::getline(environment, variable, '\0')) {
            if (variable == wanted) {
                return static_cast<pid_t>(std::stol(name));
            }
        }
    }
    return -1;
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

// The server in its own install tree, ended by its process id: the Linux one with SIGTERM, the
// Windows one under Wine with SIGINT (its console's Ctrl-C), then SIGKILL if it does not end.
class ServerUnderTest {
public:
    // plugin: "Velnet" or "Sealnet" (which gets a fresh key file beside it). underWine: run the
    // Windows server of TARVEX_BENCH_WINDOWS_BIN instead; the client stays the Linux plug-in.
    ServerUnderTest(const std::string& plugin, bool underWine)
        : m_plugin(plugin), m_underWine(underWine) {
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
        if (m_underWine) {
            for (std::string file :
                 {std::string("TarvexServer.exe"), "Network/" + m_plugin + ".dll",
                  std::string("Network/kestrel.dll")}) {
                std::filesystem::copy_file(WindowsBin() / file, m_tree / file);
            }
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
        std::vector<std::string> launcher;
        std::vector<std::string> environment;
        std::string program = (m_tree / "TarvexServer").string();
        std::string transport = Plugin();
        if (m_underWine) {
            launcher = {TARVEX_SOURCE_DIR "/scripts/wine-run.sh"};
            environment = {"TARVEX_WINEPREFIX=" + BenchWinePrefix(), "WINEDEBUG=-all"};
            program = (m_tree / "TarvexServer.exe").string();
            transport = e2e_test::WinePath(m_tree / ("Network/" + m_plugin + ".dll"));
        }
        auto command = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), program);
            arguments.insert(arguments.begin(), launcher.begin(), launcher.end());
            return arguments;
        };
        pid_t set =
            Spawn(command({"--set-transport", transport, std::to_string(m_port)}), environment);
        if (set < 0 || WaitExit(set) != 0) {
            return;
        }
        m_pid = Spawn(command({"--serve"}), environment);
        m_ready = m_pid > 0 && e2e_test::WaitListening(m_port, std::chrono::seconds(60));
    }
    ~ServerUnderTest() {
        if (m_pid > 0) {
            kill(m_pid, m_underWine ? SIGINT : SIGTERM);
            if (!WaitExitFor(m_pid, std::chrono::seconds(60))) {
                kill(m_pid, SIGKILL);
                WaitExit(m_pid);
            }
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
    bool m_underWine = false;
    std::filesystem::path m_tree;
    int m_port = 0;
    pid_t m_pid = -1;
    bool m_ready = false;
};

void BM_SimultaneousQueries(benchmark::State& state, const std::string& plugin, bool underWine) {
    const int simultaneous = static_cast<int>(state.range(0));
    // One socket per query on this side as well.
    tarvex::platform::RaiseDescriptorLimit(static_cast<uint64_t>(simultaneous) * 2 + 256);
    ServerUnderTest server(plugin, underWine);
    CQueryClient client;
    if (!server.Ready() || !client.Load(server.Plugin())) {
        state.SkipWithError("the server or the client plug-in could not be started");
        return;
    }
    std::vector<double> latencies;
    int wrong = 0;
    double cpuSeconds = 0;
    double wineserverSeconds = 0;
    pid_t wineserver = underWine ? WineserverOf(BenchWinePrefix()) : -1;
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
        double wineserverBefore = wineserver > 0 ? CpuSeconds(wineserver) : 0;
        start.arrive_and_wait();
        for (std::thread& thread : threads) {
            thread.join();
        }
        // The sessions end after their replies: give them a moment before reading the CPU time.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cpuSeconds += CpuSeconds(server.Pid()) - cpuBefore;
        if (wineserver > 0) {
            wineserverSeconds += CpuSeconds(wineserver) - wineserverBefore;
        }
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
    if (underWine) {
        state.counters["wineserver_cpu_ms_per_query"] =
            wineserver > 0 ? wineserverSeconds * 1000.0 / queries : -1;
    }
    if (wrong != 0) {
        state.SkipWithError("some replies were missing or wrong");
    }
}

// Registered at start: the Wine runs only when a Windows build is named.
void RegisterRuns() {
    struct Run {
        const char* name;
        const char* plugin;
        bool underWine;
    };
    const Run runs[] = {{"BM_SimultaneousQueries/velnet", "Velnet", false},
                        {"BM_SimultaneousQueries/sealnet", "Sealnet", false},
                        {"BM_SimultaneousQueries/velnet_wine", "Velnet", true},
                        {"BM_SimultaneousQueries/sealnet_wine", "Sealnet", true}};
    for (const Run& run : runs) {
        if (run.underWine && WindowsBin().empty()) {
            continue;
        }
        std::string plugin = run.plugin;
        bool underWine = run.underWine;
        benchmark::RegisterBenchmark(run.name,
                                     [plugin, underWine](benchmark::State& state) {
                                         BM_SimultaneousQueries(state, plugin, underWine);
                                     })
            ->Arg(200)
            ->Arg(1000)
            ->Iterations(3)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
    }
}

// Ends the benchmark prefix's wineserver, which the persistent launcher leaves running.
void StopBenchWineserver() {
    if (WindowsBin().empty()) {
        return;
    }
    pid_t stop = Spawn({"/usr/bin/env", "wineserver", "-k"}, {"WINEPREFIX=" + BenchWinePrefix()});
    if (stop > 0) {
        WaitExit(stop);
    }
}

} // namespace

int main(int argc, char** argv) {
    RegisterRuns();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopBenchWineserver();
    return 0;
}
