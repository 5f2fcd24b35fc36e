// One full snapshot of the machine's processes with 1,000 and 4,000 extra sleeping processes, per
// process, and `ps -e -o pid,lstart,time,comm` over the same processes right after each snapshot;
// then where a snapshot's time goes per process, each part timed alone on the same process table.
// A source keeps the stat files of one snapshot open for the next, so its first snapshot (which
// opens every file) is reported apart from the totals and the pairs' ratios.
#include "Sleepers.h"

#include "ProcFs.h"
#include "StatFileRing.h"
#include "platform/ProcessSource.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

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
    double psSeconds = 0;
    size_t psProcesses = 0;
    // Each snapshot is followed by one ps over the same processes, so that the two meet the same
    // load on a shared machine; the ratio of each such pair is kept besides the totals.
    std::vector<double> ratios;
    {
        // The kernel's entries for the new sleepers are made by whoever looks first: a source of
        // its own looks first, so that the first snapshot below costs what it costs a server.
        auto warm = tarvex::platform::MakeSystemProcessSource();
        if (warm->Bind()) {
            warm->VisitSnapshot(counter);
        }
        counter.m_count = 0;
        auto start = Clock::now();
        source->VisitSnapshot(counter);
        double first = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["first_snapshot_ns_per_process"] =
            first / static_cast<double>(std::max<size_t>(counter.m_count, 1)) * 1e9;
    }
    for (auto _ : state) {
        counter.m_count = 0;
        auto start = Clock::now();
        source->VisitSnapshot(counter);
        double snapshot = std::chrono::duration<double>(Clock::now() - start).count();
        snapshotSeconds += snapshot;
        processes += counter.m_count;

        state.PauseTiming();
        start = Clock::now();
        size_t listed = RunPs();
        double ps = std::chrono::duration<double>(Clock::now() - start).count();
        psSeconds += ps;
        psProcesses += listed;
        if (counter.m_count > 0 && listed > 0) {
            ratios.push_back((snapshot / static_cast<double>(counter.m_count)) /
                             (ps / static_cast<double>(listed)));
        }
        state.ResumeTiming();
    }
    std::sort(ratios.begin(), ratios.end());
    double snapshotPerProcess = snapshotSeconds / static_cast<double>(processes) * 1e9;
    double psPerProcess = psSeconds / static_cast<double>(psProcesses) * 1e9;
    state.counters["processes"] = static_cast<double>(processes) / state.iterations();
    state.counters["snapshot_ns_per_process"] = snapshotPerProcess;
    state.counters["ps_ns_per_process"] = psPerProcess;
    if (!ratios.empty()) {
        state.counters["ratio_median"] = ratios[ratios.size() / 2];
        state.counters["ratio_min"] = ratios.front();
        state.counters["ratio_max"] = ratios.back();
    }
    state.counters["ratio_to_ps"] = snapshotPerProcess / psPerProcess;
}

BENCHMARK(BM_SnapshotVersusPs)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(30);

// The process ids of /proc, listed with getdents64 as the snapshot lists them.
void ListProcesses(int procDir, std::vector<uint32_t>& ids) {
    ids.clear();
    lseek(procDir, 0, SEEK_SET);
    alignas(dirent64) char entries[32768];
    for (;;) {
        ssize_t length = getdents64(procDir, entries, sizeof entries);
        if (length <= 0) {
            return;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + offset);
            offset += entry->d_reclen;
            uint32_t id = 0;
            const char* end = entry->d_name + strlen(entry->d_name);
            auto [last, error] = std::from_chars(entry->d_name, end, id);
            if (error == std::errc() && last == end) {
                ids.push_back(id);
            }
        }
    }
}

// Each part of a snapshot alone, in nanoseconds per process: the directory walk, open and close of
// every stat file one by one and in the ring's batches as a source's first snapshot does, its read
// (open+read+close less open+close, one by one), the read of a file kept open (from its start, as
// every later snapshot does), parsing the texts read, and what a later snapshot spends beyond the
// walk, the kept read and the parse (copying into its buffer, the visit; near zero, below zero
// when the parts alone ran slower than together). A process that ends meanwhile counts in every
// part as it did.
void BM_SnapshotParts(benchmark::State& state) {
    using tarvex::platform::procfs::Descriptor;
    SleeperGroup sleepers(static_cast<size_t>(state.range(0)));
    Descriptor procDir(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto source = tarvex::platform::MakeSystemProcessSource();
    if (!procDir.IsValid() || !source->Bind()) {
        state.SkipWithError("no process source");
        return;
    }
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<uint32_t> ids;
    ids.reserve(8192);
    constexpr size_t kTextBytes = 1024; // as the snapshot reads
    std::vector<char> texts;
    std::vector<size_t> lengths;
    lengths.reserve(8192);
    tarvex::platform::procfs::StatFileRing ring;
    bool batched = ring.Open(procDir.Get());
    double walk = 0, openClose = 0, batchedOpenClose = 0, openReadClose = 0, parse = 0;
    double keptRead = 0, snapshot = 0;
    size_t processes = 0;
    Counter counter;
    source->VisitSnapshot(counter); // the source's own files kept from here on
    std::vector<Descriptor> kept;
    ListProcesses(procDir.Get(), ids);
    for (uint32_t id : ids) {
        kept.emplace_back(tarvex::platform::procfs::OpenStat(procDir.Get(), id));
    }
    for (auto _ : state) {
        auto start = Clock::now();
        ListProcesses(procDir.Get(), ids);
        walk += seconds(start);
        processes += ids.size();

        start = Clock::now();
        for (uint32_t id : ids) {
            char path[32];
            char* end = std::to_chars(path, path + 16, id).ptr;
            memcpy(end, "/stat", 6);
            int file = openat(procDir.Get(), path, O_RDONLY | O_CLOEXEC);
            if (file >= 0) {
                close(file);
            }
        }
        openClose += seconds(start);

        start = Clock::now();
        constexpr unsigned kBatch = tarvex::platform::procfs::StatFileRing::kBatch;
        for (size_t first = 0; first < ids.size(); first += kBatch) {
            unsigned count = static_cast<unsigned>(std::min<size_t>(kBatch, ids.size() - first));
            int files[kBatch];
            ring.OpenBatch(procDir.Get(), ids.data() + first, count, files);
            for (unsigned i = 0; i < count; ++i) {
                if (files[i] >= 0) {
                    ring.Add(files[i]);
                }
            }
        }
        ring.Flush();
        batchedOpenClose += seconds(start);

        // The texts one after the other, as compact as they are read.
        texts.resize(ids.size() * kTextBytes);
        lengths.clear();
        size_t used = 0;
        start = Clock::now();
        for (uint32_t id : ids) {
            ssize_t length = tarvex::platform::procfs::ReadStat(procDir.Get(), id,
                                                                texts.data() + used, kTextBytes);
            lengths.push_back(length > 0 ? static_cast<size_t>(length) : 0);
            used += lengths.back();
        }
        openReadClose += seconds(start);

        start = Clock::now();
        size_t keptUsed = 0;
        for (const Descriptor& file : kept) {
            if (file.IsValid()) {
                ssize_t length = pread(file.Get(), texts.data() + keptUsed, kTextBytes, 0);
                keptUsed += length > 0 ? static_cast<size_t>(length) : 0;
                keptUsed = std::min(keptUsed, texts.size() - kTextBytes);
            }
        }
        keptRead += seconds(start);

        start = Clock::now();
        const char* text = texts.data();
        for (size_t length : lengths) {
            tarvex::platform::procfs::StatFields fields;
            benchmark::DoNotOptimize(tarvex::platform::procfs::ParseStat(text, length, fields));
            benchmark::DoNotOptimize(fields);
            text += length;
        }
        parse += seconds(start);

        start = Clock::now();
        source->VisitSnapshot(counter);
        snapshot += seconds(start);
    }
    auto perProcess = [&](double total) { return total / static_cast<double>(processes) * 1e9; };
    state.counters["processes"] = static_cast<double>(processes) / state.iterations();
    state.counters["walk_ns"] = perProcess(walk);
    state.counters["open_close_ns"] = perProcess(openClose);
    state.counters["batched_open_close_ns"] = perProcess(batchedOpenClose);
    state.counters["batched"] = batched ? 1 : 0; // 0: no ring here, batched is one by one
    state.counters["read_ns"] = perProcess(openReadClose - openClose);
    state.counters["kept_read_ns"] = perProcess(keptRead);
    state.counters["parse_ns"] = perProcess(parse);
    state.counters["snapshot_ns"] = perProcess(snapshot);
    state.counters["rest_ns"] = perProcess(snapshot - walk - keptRead - parse);
}

BENCHMARK(BM_SnapshotParts)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

BENCHMARK_MAIN();
