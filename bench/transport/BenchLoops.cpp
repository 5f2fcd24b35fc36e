#include "BenchLoops.h"

#include <algorithm>
#include <cstdint>
#include <thread>

CTransportClient* Connect(BenchPlugin& plugin, CTransportServer* server, const std::string& config,
                          CTransportClient*& accepted) {
    CTransportClient* client = plugin.Client();
    client->Create();
    int32_t open = 0;
    std::thread opener([&] { open = client->Open(config.c_str()); });
    accepted = nullptr;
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

bool MeasureStream(benchmark::State& state, BenchPlugin& plugin, CTransportServer* server,
                   const std::string& config, size_t pieceSize) {
    CTransportClient* accepted = nullptr;
    CTransportClient* client = Connect(plugin, server, config, accepted);
    if (!client || !accepted) {
        state.SkipWithError("no connection");
        return false;
    }
    std::vector<uint8_t> piece(pieceSize, 0x42);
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
    client->Close();
    sink.join();
    client->Release();
    accepted->Release();
    return true;
}

double MicrosSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

void SetPercentileCounters(benchmark::State& state, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
