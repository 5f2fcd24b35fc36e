// A load query's sampling against a process table made from the input: four samples, then the
// report with or without the kill flag. The input picks the processors, the system times (failures
// and clock steps included) and each sample's processes (ids, creation times, names that differ in
// letter case only, CPU times that go back, duplicates, the idle entry). Checked against a model of
// the rules kept here: the report text, and that a termination is asked only for a process the
// report names, once, in report order, and only with the kill flag.
#include "FuzzCheck.h"
#include "LoadReport.h"
#include "ProcessLoadSampler.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

using tarvex::platform::ProcessSnapshotEntry;
using tarvex::platform::ProcessSource;
using tarvex::platform::ProcessVisitor;

namespace {

struct Frame {
    bool timeFails = false;
    bool snapshotFails = false;
    int64_t time = 0;
    std::vector<ProcessSnapshotEntry> entries;
    std::vector<std::string> names; // the entries' names live here
};

class TableSource final : public ProcessSource {
public:
    TableSource(uint32_t processors, std::vector<Frame>& frames)
        : m_processors(processors), m_frames(frames) {}
    bool Bind() override { return true; }
    uint32_t ProcessorCount() override { return m_processors; }
    bool QuerySystemTime(int64_t& now) override {
        Frame& frame = m_frames[m_next];
        now = frame.time;
        if (frame.timeFails) {
            ++m_next;
            return false;
        }
        return true;
    }
    bool VisitSnapshot(ProcessVisitor& visitor) override {
        Frame& frame = m_frames[m_next++];
        if (frame.snapshotFails) {
            return false;
        }
        for (const ProcessSnapshotEntry& entry : frame.entries) {
            visitor.Visit(entry);
        }
        return true;
    }
    bool Terminate(uint32_t processId, int64_t createTime) override {
        terminations.emplace_back(processId, createTime);
        return true;
    }
    std::vector<std::pair<uint32_t, int64_t>> terminations;

private:
    uint32_t m_processors;
    std::vector<Frame>& m_frames;
    size_t m_next = 0;
};

std::string Folded(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

struct Model {
    std::string name; // as first seen
    uint64_t lastCpu = 0;
    int high = 0;
    uint32_t peak = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    uint32_t processors = input.ConsumeIntegralInRange<uint32_t>(0, 4);
    uint32_t threshold = input.ConsumeIntegralInRange<uint32_t>(0, 120);
    uint32_t killFlag = input.ConsumeIntegralInRange<uint32_t>(0, 2);
    std::vector<Frame> frames(4);
    int64_t clock = input.ConsumeIntegralInRange<int64_t>(0, 30'000'000);
    for (Frame& frame : frames) {
        int fault = input.ConsumeIntegralInRange(0, 15);
        frame.timeFails = fault == 1;
        frame.snapshotFails = fault == 2;
        // About a second per sample; now and then the clock stands still or steps back.
        clock += fault == 3 ? 0 : fault == 4 ? -5'000'000 : 10'000'000;
        frame.time = clock;
        size_t count = input.ConsumeIntegralInRange<size_t>(0, 6);
        frame.names.reserve(count);
        for (size_t n = 0; n < count; ++n) {
            static const char* const kNames[] = {"a", "A", "b", "svc;x", "", "B"};
            frame.names.push_back(kNames[input.ConsumeIntegralInRange<size_t>(0, 5)]);
            ProcessSnapshotEntry entry{};
            entry.processId = input.ConsumeIntegralInRange<uint32_t>(0, 4);
            entry.createTime = input.ConsumeIntegralInRange<int64_t>(-1, 2);
            entry.cpuTime = input.ConsumeIntegralInRange<uint64_t>(0, 40'000'000);
            entry.hasName = entry.processId != 0;
            entry.imageName = frame.names.back();
            frame.entries.push_back(entry);
        }
    }

    TableSource source(processors, frames);
    CProcessLoadSampler sampler(source);
    for (int n = 0; n < 4; ++n) {
        sampler.SampleLoad(threshold);
    }
    std::string report = BuildLoadReport(sampler.Table(), killFlag, source);

    // The model: one record per id, creation time and name (letter case aside), in that order.
    std::map<std::tuple<uint32_t, int64_t, std::string>, Model> records;
    uint32_t modelProcessors = processors == 0 ? 1 : processors;
    uint64_t previous = 0;
    for (const Frame& frame : frames) {
        if (frame.timeFails || frame.snapshotFails) {
            continue;
        }
        bool measuring = previous != 0;
        int64_t interval = frame.time - static_cast<int64_t>(previous);
        for (const ProcessSnapshotEntry& entry : frame.entries) {
            if (!entry.hasName) {
                continue;
            }
            std::string name(entry.imageName);
            Model& model = records[{entry.processId, entry.createTime, Folded(name)}];
            if (model.name.empty()) {
                model.name = name;
            }
            if (measuring && interval > 0) {
                int64_t delta = static_cast<int64_t>(entry.cpuTime - model.lastCpu);
                uint32_t load = ComputeLoadPercent(delta, interval, modelProcessors);
                if (load >= threshold) {
                    ++model.high;
                    model.peak = std::max(model.peak, load);
                }
            }
            model.lastCpu = entry.cpuTime;
        }
        previous = static_cast<uint64_t>(frame.time);
    }
    std::string expected;
    std::vector<std::pair<uint32_t, int64_t>> expectedKills;
    for (const auto& [key, model] : records) {
        if (model.high < 2) {
            continue;
        }
        // The peak is written as a signed number: a load below zero (a CPU time that went back,
        // which a real process's never does) wrapped in the unsigned comparison and shows as such.
        expected += model.name + " - " + std::to_string(static_cast<int32_t>(model.peak)) +
                    "% CPU, " + (killFlag ? "killed;" : "working;");
        if (killFlag) {
            expectedKills.emplace_back(std::get<0>(key), std::get<1>(key));
        }
    }
    if (expected.empty()) {
        expected = "Success";
    } else {
        expected.pop_back();
    }
    FUZZ_TRACE("report [%s]\nexpected [%s]\n", report.c_str(), expected.c_str());
    FUZZ_CHECK(report == expected);
    FUZZ_CHECK(source.terminations == expectedKills);
    return 0;
}
