#pragma once
// One process seen by a session's samples.
#include <cstdint>
#include <string>
#include <string_view>

struct ProcessLoadRecord {
    // The key, in the table's order.
    uint32_t ProcessId = 0;
    int64_t CreateTime = 0; // 100-ns units, from the snapshot
    std::string ImageName;  // in the system's ANSI code page
    // The statistics: updated in place while the record sits in the table; they never take part in
    // the order, which is why they may change inside the ordered set.
    mutable uint64_t LastCpuTime = 0; // kernel plus user time at the last sample that saw it
    mutable int32_t HighSamples = 0;  // measured intervals at or above the threshold
    mutable uint32_t PeakPercent = 0; // highest load among those intervals
};

// A record's key without its own copy of the name, for looking records up without allocating.
struct ProcessLoadKey {
    uint32_t ProcessId;
    int64_t CreateTime;
    std::string_view ImageName;
};
