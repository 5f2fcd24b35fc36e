// One full snapshot of the machine's processes with 1,000 and 4,000 extra sleeping processes, per
// process, and `ps -e -o pid,lstart,time,comm` over the same processes in the same run.
#include "Sleepers.h"

#include "platform/ProcessSource.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

class Counter final : public tarvex::platform::ProcessVisitor {
public:
    void Visit(const tarvex::platform::ProcessSnapshotEntry& entry) override {
        ++m_count;
        benchmark::DoNotOptimize(entry.cpuTime);
    }
    size_t m_count = 0;
};

// One run of ps reading all its output; the number of processes it listed.
size_t RunPs() {
    FILE* ps = popen("ps -e -o pid,lstart,time,comm", "r");
    if (!ps) {
        return 0;
    }
    char line[512];
    size_t lines = 0;
    while (fgets(line, sizeof line, ps)) {
        ++lines;
    }
    pclose(ps);
    return lines > 0 ? lines - 1 : 0; // the heading
}

void BM_SnapshotVersusPs(benchmark::State& state) {
    SleeperGroup sleepers(static_cast<size_t>(state.range(0)));
    auto source = tarvex::platform::MakeSystemProcessSource();
    if (!source->Bind()) {
        state.SkipWithError("no process source");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Counter counter;
    double snapshotSeconds = 0;
    size_t processes = 0;
    for (auto _ : state) {
        counter.m_count = 0;
        auto start = Clock::now();
        source->VisitSnapshot(counter);
        snapshotSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        processes += counter.m_count;
    }
    // ps over the same processes, the same number of times, outside the measured loop.
    double psSeconds = 0;
    size_t psProcesses = 0;
    for (int64_t i = 0; i < state.iterations(); ++i) {
        auto start = Clock::now();
        psProcesses += RunPs();
        psSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    double snapshotPerProcess = snapshotSeconds / static_cast<double>(processes) * 1e9;
    double psPerProcess = psSeconds / static_cast<double>(psProcesses) * 1e9;
    state.counters["processes"] = static_cast<double>(processes) / state.iterations();
    state.counters["snapshot_ns_per_process"] = snapshotPerProcess;
    state.counters["ps_ns_per_process"] = psPerProcess;
    state.counters["ratio_to_ps"] = snapshotPerProcess / psPerProcess;
}

BENCHMARK(BM_SnapshotVersusPs)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

BENCHMARK_MAIN();
