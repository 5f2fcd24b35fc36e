#pragma once
// The measuring loops that the transport benchmarks share: a connection opened against a server
// transport, a stream sent through it as fast as it goes, and latency percentiles.
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchPlugin.h"

// One client of the plug-in opened with config against one Wait + Accept loop on server; the
// client end (null when its Open failed), with the accepted end (or null) in `accepted`.
CTransportClient* Connect(BenchPlugin& plugin, CTransportServer* server, const std::string& config,
                          CTransportClient*& accepted);

// Connects a client of the plug-in with config to server, then sends pieces of `pieceSize` bytes
// from it, one per iteration, while a thread drains the accepted end, and reports the bytes per
// second; releases both ends. False, with the benchmark skipped, when no connection opened; the
// server stays the caller's either way.
bool MeasureStream(benchmark::State& state, BenchPlugin& plugin, CTransportServer* server,
                   const std::string& config, size_t pieceSize);

// Microseconds since start on the steady clock.
double MicrosSince(std::chrono::steady_clock::time_point start);

// The p50 and p99 of the samples (which it sorts) as the counters p50_us and p99_us.
void SetPercentileCounters(benchmark::State& state, std::vector<double>& micros);
