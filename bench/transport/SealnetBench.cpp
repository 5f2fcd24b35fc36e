// Sealnet against Velnet over 127.0.0.1, through the plug-ins' own exports:
//   Handshake/<transport>      one Open + Accept per iteration: Sealnet's sealed handshake against
//                              Velnet's negotiation, plain and RC4; p50 and p99 in microseconds as
//                              counters
//   Throughput/<transport>/<piece>  bytes per second of a stream sent in pieces of 256 B, 4 KiB and
//                              64 KiB: Sealnet against plain Velnet (target: >= 0.5 of plain at
//                              64 KiB); bench/transport/run.sh prints the ratios
// Each plug-in is loaded from a temporary copy of bin/Network with a fresh key.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TransportPlugin.h"
#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"

namespace {

namespace fs = std::filesystem;
using tarvex::platform::DynamicLibrary;

// The values travel as benchmark arguments, hence a plain enum that converts to an integer by
// itself. The two Velnet entries share one plug-in and differ only in the text that Option adds.
enum Transport { kVelnetPlain = 0, kVelnetRc4 = 1, kSealnet = 2 };

const char* Name(int transport) {
    return transport == kVelnetPlain ? "velnet-plain"
           : transport == kVelnetRc4 ? "velnet-rc4"
                                     : "sealnet";
}

// Takes one draw per byte and keeps its low eight bits. The stream closes on return, so the whole
// file is written out before the caller goes on to load a library that reads it.
void WriteRandom(const std::string& path, int size) {
    std::ofstream file(path, std::ios::binary);
    std::random_device random;
    for (int i = 0; i < size; ++i) {
        file.put(static_cast<char>(random()));
    }
}

// One loaded transport plug-in and the private directory it runs from. The constructor fills the
// directory before it loads anything, because the cipher library reads the key file beside itself
// while it is being loaded.
struct Plugin {
    std::string dir;
    DynamicLibrary library;
    PFN_QueryPluginObject object = nullptr;
    PFN_FinalizePlugin finalize = nullptr;

    explicit Plugin(const std::string& name) {
        std::string program = tarvex::platform::ProgramFilePath();
        std::string network = program.substr(0, program.rfind('/')) + "/Network/";
        dir = (fs::temp_directory_path() /
               ("sealnet-bench-" + name + "-" + std::to_string(std::random_device()())))
                  .string() +
              "/";
        fs::create_directories(dir);
        fs::copy_file(network + name + ".so", dir + name + ".so");
        if (name == "Velnet") {
            fs::copy_file(network + "kestrel.so", dir + "kestrel.so");
            WriteRandom(dir + "kestrel.key", 16);
        } else {
            WriteRandom(dir + "sealnet.key", 32);
        }
        library = DynamicLibrary::LoadFromPath(dir + name + ".so");
        auto initialize =
            reinterpret_cast<PFN_InitializePlugin>(library.FindExport("InitializePlugin"));
        finalize = reinterpret_cast<PFN_FinalizePlugin>(library.FindExport("FinalizePlugin"));
        object = reinterpret_cast<PFN_QueryPluginObject>(library.FindExport("QueryPluginObject"));
        if (!initialize || !initialize((dir + name + ".so").c_str())) {
            std::fprintf(stderr, "cannot load %s%s.so\n", dir.c_str(), name.c_str());
            std::abort();
        }
    }
    ~Plugin() {
        // FinalizePlugin is code inside the library, so it has to run before the unload. The files
        // go last, when the plug-in no longer needs them.
        finalize();
        library.Unload();
        fs::remove_all(dir);
    }
};

// The first call loads both plug-ins, whichever transport is asked for, and later calls return the
// same objects, which live until the process exits. OpenServer makes that first call, so the
// loading stays outside the timed loops.
Plugin& PluginFor(int transport) {
    static Plugin velnet("Velnet");
    static Plugin sealnet("Sealnet");
    return transport == kSealnet ? sealnet : velnet;
}

std::string Option(int transport) {
    return transport == kVelnetRc4 ? ";secureonly" : "";
}

// Reads the port back from the server's own description, since OpenServer asks for port 0. The
// text is copied before Release gives up the string object. From "port: 40123" the 6 steps over
// the label, and atoi reads 40123 and stops at the first character that is not a digit.
uint16_t PortOf(Plugin& plugin, CTransportServer* server) {
    auto* text = static_cast<CPluginString*>(plugin.object(kPluginObjectString));
    server->GetInfo(text);
    std::string info = text->GetText() ? text->GetText() : "";
    text->Release();
    return static_cast<uint16_t>(std::atoi(info.c_str() + info.find("port: ") + 6));
}

CTransportServer* OpenServer(int transport) {
    Plugin& plugin = PluginFor(transport);
    auto* server = static_cast<CTransportServer*>(plugin.object(kPluginObjectTransportServer));
    server->Create();
    server->Open(("0" + Option(transport)).c_str(), 5);
    return server;
}

std::string ClientConfig(int transport, CTransportServer* server) {
    return "127.0.0.1:" + std::to_string(PortOf(PluginFor(transport), server)) + Option(transport);
}

// One Open against one Wait + Accept; the client end, with the accepted end in `accepted`.
CTransportClient* Connect(int transport, CTransportServer* server, const std::string& config,
                          CTransportClient*& accepted) {
    auto* client =
        static_cast<CTransportClient*>(PluginFor(transport).object(kPluginObjectTransportClient));
    client->Create();
    int32_t open = 0;
    // Both ends take part in the handshake, so Open runs on its own thread while this one waits
    // and accepts. The join below puts the write to open before the read, which is why a plain
    // integer is enough.
    std::thread opener([&] { open = client->Open(config.c_str()); });
    accepted = nullptr;
    // A null from Accept leads to another Wait; the loop gives up only when Wait returns 0 or
    // less.
    while (!accepted && server->Wait(5000) > 0) {
        accepted = server->Accept();
    }
    opener.join();
    if (!open) {
        client->Release();
        return nullptr;
    }
    return client;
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
        CTransportClient* client = Connect(transport, server, config, accepted);
        // The sample includes creating the client object and starting and joining its thread, the
        // same for each transport. It is stored before the check, so a failed attempt is in the
        // list too.
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        if (!client || !accepted) {
            state.SkipWithError("the handshake failed");
            break;
        }
        accepted->Release();
        client->Release();
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        // With all 500 samples in, p50 is element 250 of the sorted list and p99 is element 495.
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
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
    CTransportClient* accepted = nullptr;
    CTransportClient* client =
        Connect(transport, server, ClientConfig(transport, server), accepted);
    if (!client || !accepted) {
        state.SkipWithError("no connection");
        server->Release();
        return;
    }
    std::vector<uint8_t> piece(static_cast<size_t>(state.range(1)), 0x42);
    // Drains the accepted end so that full buffers do not hold up Send. It stops at the first
    // Receive that returns 0 or less.
    std::thread sink([&] {
        std::vector<uint8_t> buffer(65536);
        while (accepted->Receive(buffer.data(), static_cast<int32_t>(buffer.size())) > 0) {
        }
    });
    for (auto _ : state) {
        if (client->Send(piece.data(), static_cast<int32_t>(piece.size())) !=
            static_cast<int32_t>(piece.size())) {
            state.SkipWithError("send failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(piece.size()));
    // Closing the client ends the stream, which lets the sink's Receive loop finish. The sink
    // reads through accepted, so it is joined before that object is released.
    client->Close();
    sink.join();
    client->Release();
    accepted->Release();
    server->Release();
}
BENCHMARK(Throughput)
    ->ArgsProduct({{kVelnetPlain, kSealnet}, {256, 4096, 65536}})
    ->ArgNames({"transport", "piece"})
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
