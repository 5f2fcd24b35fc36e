// Sealnet against Velnet over 127.0.0.1, through the plug-ins' own exports:
//   Handshake/<transport>      one Open + Accept per iteration: Sealnet's sealed handshake against
//                              Velnet's negotiation, plain and RC4; p50 and p99 in microseconds as
//                              counters
//   Throughput/<transport>/<piece>  bytes per second of a stream sent in pieces of 256 B, 4 KiB and
//                              64 KiB: Sealnet against plain Velnet (target: >= 0.5 of plain at
//                              64 KiB); bench/transport/run.sh prints the ratios
// Each plug-in is loaded from a temporary copy of bin/Network with a fresh key.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchLoops.h"
#include "BenchPlugin.h"

namespace {

namespace fs = std::filesystem;

// The values travel as benchmark arguments, hence a plain enum that converts to an integer by
// itself. The two Velnet entries share one plug-in and differ only in the text that Option adds.
enum Transport { kVelnetPlain = 0, kVelnetRc4 = 1, kSealnet = 2 };

const char* Name(int transport) {
    return transport == kVelnetPlain ? "velnet-plain"
           : transport == kVelnetRc4 ? "velnet-rc4"
                                     : "sealnet";
}

BenchPlugin& PluginFor(int transport) {
    static BenchPlugin velnet("sealnet-bench-Velnet-", "Velnet",
                              [](const std::string& network, const std::string& dir) {
                                  fs::copy_file(network + "kestrel.so", dir + "kestrel.so");
                                  WriteRandomFile(dir + "kestrel.key", 16);
                              });
    static BenchPlugin sealnet("sealnet-bench-Sealnet-", "Sealnet",
                               [](const std::string&, const std::string& dir) {
                                   WriteRandomFile(dir + "sealnet.key", 32);
                               });
    return transport == kSealnet ? sealnet : velnet;
}

const char* Option(int transport) {
    return transport == kVelnetRc4 ? ";secureonly" : "";
}

CTransportServer* OpenServer(int transport) {
    CTransportServer* server = PluginFor(transport).Server();
    server->Create();
    server->Open((std::string("0") + Option(transport)).c_str(), 5);
    return server;
}

std::string ClientConfig(int transport, CTransportServer* server) {
    return "127.0.0.1:" + std::to_string(PluginFor(transport).PortOf(server)) + Option(transport);
}

void Handshake(benchmark::State& state) {
    int transport = static_cast<int>(state.range(0));
    state.SetLabel(Name(transport));
    CTransportServer* server = OpenServer(transport);
    std::string config = ClientConfig(transport, server);
    std::vector<double> micros;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        CTransportClient* accepted = nullptr;
        CTransportClient* client = Connect(PluginFor(transport), server, config, accepted);
        micros.push_back(MicrosSince(start));
        if (!client || !accepted) {
            state.SkipWithError("the handshake failed");
            break;
        }
        accepted->Release();
        client->Release();
    }
    SetPercentileCounters(state, micros);
    server->Release();
}
BENCHMARK(Handshake)
    ->Arg(kVelnetPlain)
    ->Arg(kVelnetRc4)
    ->Arg(kSealnet)
    ->ArgName("transport")
    ->Iterations(500)
    ->UseRealTime();

void Throughput(benchmark::State& state) {
    int transport = static_cast<int>(state.range(0));
    state.SetLabel(Name(transport));
    CTransportServer* server = OpenServer(transport);
    MeasureStream(state, PluginFor(transport), server, ClientConfig(transport, server),
                  static_cast<size_t>(state.range(1)));
    server->Release();
}
BENCHMARK(Throughput)
    ->ArgsProduct({{kVelnetPlain, kSealnet}, {256, 4096, 65536}})
    ->ArgNames({"transport", "piece"})
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
