// Velnet benchmarks over 127.0.0.1, through the plug-in's own exports:
//   Throughput/<mode>/<piece> bytes per second of a stream sent in pieces of 256 B, 4 KiB and
//                           64 KiB, plain (mode 1) and encrypted (mode 2); the ratio encrypted /
//                           plain per piece size is the figure to watch (target >= 0.7). Bulk
//                           pieces are bounded by the cipher's own speed: see kestrel_rc4_bench
//   NegotiationLatency/s/c  one Open + Accept per iteration for server mode s, client mode c;
//                           p50 and p99 in microseconds as counters
//   FiveHundredAtOnce       500 clients open at once against one server transport; counters say
//                           how many were accepted and how many failed
// The plug-in is loaded from a temporary copy of bin/Network with a fresh key.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchLoops.h"
#include "BenchPlugin.h"

namespace {

namespace fs = std::filesystem;

BenchPlugin& ThePlugIn() {
    static BenchPlugin plugin("velnet-bench-", "Velnet",
                              [](const std::string& network, const std::string& dir) {
                                  fs::copy_file(network + "kestrel.so", dir + "kestrel.so");
                                  WriteRandomFile(dir + "kestrel.key", 16);
                                  // Room for the 500 connections at once (one host).
                                  std::ofstream ini(dir + "Velnet.ini");
                                  ini << "[Server]\nMaxPendingPerHost=1000\n";
                              });
    return plugin;
}

// Mode 1 adds nothing, mode 2 demands encryption and any other value, here 3, offers it. Servers
// and clients use the same suffixes, so a pair of modes is simply a pair of configuration texts.
const char* Option(int mode) {
    return mode == 1 ? "" : mode == 2 ? ";secureonly" : ";secureavail";
}

uint16_t PortOf(CTransportServer* server) {
    return ThePlugIn().PortOf(server);
}

// Port 0 leaves the choice of port to the system, so callers ask PortOf for the real one once the
// server is open. In mode 2 the configuration reads "0;secureonly".
CTransportServer* OpenServer(int mode, int backlog) {
    CTransportServer* server = ThePlugIn().Server();
    server->Create();
    std::string config = std::string("0") + Option(mode);
    server->Open(config.c_str(), backlog);
    return server;
}

void Throughput(benchmark::State& state) {
    int mode = static_cast<int>(state.range(0));
    CTransportServer* server = OpenServer(mode, 5);
    std::string config = "127.0.0.1:" + std::to_string(PortOf(server)) + Option(mode);
    if (!MeasureStream(state, ThePlugIn(), server, config, static_cast<size_t>(state.range(1)))) {
        return;
    }
    server->Release();
}
BENCHMARK(Throughput)
    ->ArgsProduct({{1, 2}, {256, 4096, 65536}})
    ->ArgNames({"mode", "piece"})
    ->UseRealTime()
    ->MinTime(2.0);

void NegotiationLatency(benchmark::State& state) {
    int serverMode = static_cast<int>(state.range(0));
    int clientMode = static_cast<int>(state.range(1));
    CTransportServer* server = OpenServer(serverMode, 5);
    std::string config = "127.0.0.1:" + std::to_string(PortOf(server)) + Option(clientMode);
    std::vector<double> micros;
    for (auto _ : state) {
        CTransportClient* client = ThePlugIn().Client();
        client->Create();
        auto start = std::chrono::steady_clock::now();
        int32_t open = 0;
        std::thread opener([&] { open = client->Open(config.c_str()); });
        CTransportClient* accepted = nullptr;
        if (server->Wait(5000) > 0) {
            accepted = server->Accept();
        }
        opener.join();
        micros.push_back(MicrosSince(start));
        if (accepted) {
            accepted->Release();
        }
        client->Release();
        // Pairs that the table refuses (1/2, 2/1) measure the refusal; the others must open.
        bool refused = (serverMode == 1 && clientMode == 2) || (serverMode == 2 && clientMode == 1);
        if (!open && !refused) {
            state.SkipWithError("open failed");
            break;
        }
    }
    SetPercentileCounters(state, micros);
    server->Release();
}
BENCHMARK(NegotiationLatency)
    ->ArgsProduct({{1, 3, 2}, {1, 3, 2}})
    ->ArgNames({"server", "client"})
    ->Iterations(300)
    ->UseRealTime();

// Creates the clients and their threads first, releases them together through go, and accepts on
// this thread until all 500 are in or 60 seconds have passed.
void FiveHundredAtOnce(benchmark::State& state) {
    constexpr int kClients = 500;
    for (auto _ : state) {
        // The listen backlog is the argument: 5 as the server program passes, and one that holds
        // the whole burst (the system's own queue, not the transport, decides what waits there).
        CTransportServer* server = OpenServer(3, static_cast<int>(state.range(0)));
        std::string config = "127.0.0.1:" + std::to_string(PortOf(server)) + ";secureavail";
        std::atomic<int> opened{0}, failed{0};
        std::vector<CTransportClient*> clients(kClients);
        std::vector<std::thread> threads;
        std::atomic<bool> go{false};
        for (int i = 0; i < kClients; ++i) {
            clients[i] = ThePlugIn().Client();
            clients[i]->Create();
            // The index is captured by value because the loop changes it while the threads run.
            // The rest is shared by reference, so the two result counters are atomic.
            threads.emplace_back([&, i] {
                while (!go) {
                    std::this_thread::yield();
                }
                (clients[i]->Open(config.c_str()) ? opened : failed)++;
            });
        }
        int accepted = 0, nulls = 0;
        std::vector<CTransportClient*> served;
        go = true;
        auto start = std::chrono::steady_clock::now();
        // Only accepted ends count towards the 500. If even one is lost, the loop runs until the
        // time limit, and the limit is checked between Waits, so the last Wait can carry it
        // slightly past 60 seconds.
        while (accepted < kClients &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
            if (server->Wait(1000) > 0) {
                if (CTransportClient* client = server->Accept()) {
                    served.push_back(client);
                    ++accepted;
                } else {
                    ++nulls;
                }
            }
        }
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The threads still use the client objects and config, so they are all joined before
        // anything is released.
        for (auto& thread : threads) {
            thread.join();
        }
        for (CTransportClient* client : served) {
            client->Release();
        }
        for (CTransportClient* client : clients) {
            client->Release();
        }
        server->Release();
        state.counters["accepted"] = accepted;
        // Counts the times Wait reported something but Accept returned null; Waits that returned 0
        // or less are not included.
        state.counters["dropped"] = nulls;
        state.counters["client_opened"] = opened.load();
        state.counters["client_failed"] = failed.load();
        state.counters["seconds"] = seconds;
    }
}
BENCHMARK(FiveHundredAtOnce)
    ->Arg(512)
    ->Arg(5)
    ->ArgName("backlog")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
