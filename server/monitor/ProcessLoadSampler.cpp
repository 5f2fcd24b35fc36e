/*
 * Turns two successive readings of each process's CPU time into a load and keeps the results in
 * the session's table. Both sample methods derive the interval from the previous system time, then
 * pass one visitor over the entries, which finds or adds each record, measures it and stores its
 * new CPU time. They differ only in whether the entries come from the source directly or from a
 * snapshot already taken.
 */
#include "ProcessLoadSampler.h"

#include <cstdint>

using tarvex::platform::ProcessSnapshotEntry;
using tarvex::platform::ProcessVisitor;

uint32_t ComputeLoadPercent(int64_t cpuDelta, int64_t interval, uint32_t processors) {
    double load = (static_cast<double>(cpuDelta) * 100.0) /
                      (static_cast<double>(interval) * static_cast<double>(processors)) +
                  0.5;
    int32_t truncated;
    // Casting a double outside the range of int32_t is undefined in C++, so both ends are settled
    // before the cast.
    if (load >= 2147483647.0) {
        truncated = INT32_MAX;
    } else if (load <= -2147483648.0) {
        truncated = INT32_MIN;
    } else {
        truncated = static_cast<int32_t>(load);
    }
    return static_cast<uint32_t>(truncated);
}

namespace {

// Step 5 of a sample, applied to each entry of the snapshot in turn.
class SampleVisitor final : public ProcessVisitor {
public:
    SampleVisitor(ProcessLoadTable& table, uint32_t threshold, bool measuring, int64_t interval,
                  uint32_t processors)
        : m_table(table), m_threshold(threshold), m_measuring(measuring), m_interval(interval),
          m_processors(processors) {}

    void Visit(const ProcessSnapshotEntry& entry) override {
        // The idle entry has no name and never gets a record.
        if (!entry.hasName) {
            return;
        }
        const ProcessLoadRecord& record = m_table.FindOrInsert(
            ProcessLoadKey{entry.processId, entry.createTime, entry.imageName});
        // An interval that is not positive (the system clock stepped back between two samples)
        // measures nothing: no load is computed for it.
        if (m_measuring && m_interval > 0) {
            // A record added by this very visit still holds 0, so a process first seen in a later
            // sample is charged its whole CPU time.
            int64_t cpuDelta = static_cast<int64_t>(entry.cpuTime - record.LastCpuTime);
            uint32_t load = ComputeLoadPercent(cpuDelta, m_interval, m_processors);
            if (load >= m_threshold) {
                ++record.HighSamples;
                if (load > record.PeakPercent) {
                    record.PeakPercent = load;
                }
            }
        }
        // Stored even when nothing was measured: the first sample only sets the starting point for
        // the next delta.
        record.LastCpuTime = entry.cpuTime;
    }

private:
    ProcessLoadTable& m_table;
    uint32_t m_threshold;
    bool m_measuring;
    int64_t m_interval;
    uint32_t m_processors;
};

} // namespace

bool CProcessLoadSampler::ApplySnapshot(const SharedSnapshot& snapshot, uint32_t thresholdPercent) {
    int64_t now = snapshot.SystemTime();
    bool measuring = m_prevSystemTime != 0;
    int64_t interval = measuring ? now - static_cast<int64_t>(m_prevSystemTime) : 0;
    SampleVisitor visitor(m_table, thresholdPercent, measuring, interval, snapshot.Processors());
    snapshot.Walk(visitor);
    m_prevSystemTime = static_cast<uint64_t>(now);
    return true;
}

bool CProcessLoadSampler::SampleLoad(uint32_t thresholdPercent) {
    uint32_t processors = m_source.ProcessorCount();
    if (processors == 0) {
        processors = 1;
    }
    int64_t now = 0;
    if (!m_source.QuerySystemTime(now)) {
        return false;
    }
    bool measuring = m_prevSystemTime != 0;
    int64_t interval = measuring ? now - static_cast<int64_t>(m_prevSystemTime) : 0;

    SampleVisitor visitor(m_table, thresholdPercent, measuring, interval, processors);
    if (!m_source.VisitSnapshot(visitor)) {
        return false;
    }
    // Reached only on success, so after a failed sample the next interval still starts at the last
    // good one.
    m_prevSystemTime = static_cast<uint64_t>(now);
    return true;
}
