// The cost of one full process snapshot with nothing but the standard library and the platform's
// process source, so that the same source builds for Windows and runs under Wine, where Google
// Benchmark is not at hand and the process list is too short for a cost per process to mean much:
// it prints the cost per snapshot (best and median of the rounds) and the processes it saw.
//
//   build/linux-release/bin/monitor_snapshot_rate [rounds]
//   cmake --preset windows-release -B build/windows-bench -DTARVEX_BUILD_BENCH=ON
//   cmake --build build/windows-bench
//   scripts/wine-run.sh build/windows-bench/bin/monitor_snapshot_rate.exe [rounds]
#include "platform/ProcessSource.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

class Counter final : public tarvex::platform::ProcessVisitor {
public:
    void Visit(const tarvex::platform::ProcessSnapshotEntry& entry) override {
        ++count;
        // Read back below, so that the visit cannot be dropped as unused.
        checksum += entry.cpuTime + entry.imageName.size();
    }
    size_t count = 0;
    uint64_t checksum = 0;
};

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: %s [rounds]\n", argv[0]);
        return 2;
    }
    auto source = tarvex::platform::MakeSystemProcessSource();
    if (!source->Bind()) {
        std::fprintf(stderr, "no process source\n");
        return 1;
    }
    std::vector<double> microseconds;
    Counter counter;
    size_t processes = 0;
    for (int round = 0; round < rounds; ++round) {
        counter.count = 0;
        auto start = std::chrono::steady_clock::now();
        if (!source->VisitSnapshot(counter)) {
            std::fprintf(stderr, "snapshot %d failed\n", round);
            return 1;
        }
        std::chrono::duration<double, std::micro> elapsed =
            std::chrono::steady_clock::now() - start;
        microseconds.push_back(elapsed.count());
        processes = std::max(processes, counter.count);
    }
    std::sort(microseconds.begin(), microseconds.end());
    double median = microseconds[microseconds.size() / 2];
    std::printf("process snapshot: best %.1f us, median %.1f us per snapshot of %zu processes "
                "(median %.2f us per process; %d rounds, check %llu)\n",
                microseconds.front(), median, processes,
                median / static_cast<double>(std::max<size_t>(processes, 1)), rounds,
                static_cast<unsigned long long>(counter.checksum % 1000));
    return 0;
}
