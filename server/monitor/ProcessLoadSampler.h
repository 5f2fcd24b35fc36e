#pragma once
// The CPU load of every process, measured between successive samples.
#include "ProcessLoadTable.h"
#include "SnapshotHub.h"

#include "platform/ProcessSource.h"

#include <cstdint>

// A load as the sampler computes it: (cpuDelta x 100.0) / (interval x processors) + 0.5 in double
// precision, truncated toward zero to 32 bits and handed on as unsigned (a negative load, which a
// counter that only grows never gives, wraps as the unsigned comparison sees it). A value beyond
// 32 bits saturates. interval and processors must be positive.
uint32_t ComputeLoadPercent(int64_t cpuDelta, int64_t interval, uint32_t processors);

// The sampler state of one session: its table and the system time of its last successful sample.
// Threads and locks: none of its own. Only the session's worker calls SampleLoad, and nothing else
// touches the state while the worker lives; sessions never share a sampler.
class CProcessLoadSampler {
public:
    // The source must outlive the sampler.
    explicit CProcessLoadSampler(tarvex::platform::ProcessSource& source) : m_source(source) {}

    // One sample with the threshold in percent. True when it was taken; false when the platform
    // failed, and then neither the table nor PrevSystemTime has changed.
    bool SampleLoad(uint32_t thresholdPercent);
    // One sample from a snapshot taken for it (perhaps shared with other sessions): the same as
    // SampleLoad with the snapshot's processor count, system time and processes. Always true.
    bool ApplySnapshot(const SharedSnapshot& snapshot, uint32_t thresholdPercent);

    const ProcessLoadTable& Table() const { return m_table; }
    // The system time of the last successful sample in 100-ns units; 0 before the first.
    uint64_t PrevSystemTime() const { return m_prevSystemTime; }

private:
    tarvex::platform::ProcessSource& m_source;
    ProcessLoadTable m_table;
    uint64_t m_prevSystemTime = 0;
};
