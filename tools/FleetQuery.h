#pragma once
// Many hosts in one call: each host's load query runs on a worker thread, with at most a given
// number in flight, and its outcome lands in the slot of the host's position, so results come out
// in input order whatever order the hosts answer in. A host's failure is its own result only.
//
// Threads: Run starts its workers and joins them before it returns; the calling thread works too.
// The progress callback runs on whichever thread finished a host, under the runner's lock, so
// calls never overlap.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HostResult.h"
#include "QueryClient.h"

struct FleetRequest {
    uint32_t threshold = 50;
    uint32_t killFlag = 0;
    // Bounds each wait for a server's bytes; -1 waits without limit.
    int32_t timeoutMs = 30000;
    // Queries in flight at once, at least 1.
    unsigned parallel = 16;
};

// done hosts of total have their result.
using FleetProgress = std::function<void(size_t done, size_t total)>;

std::vector<HostResult> QueryFleet(const CQueryClient& client,
                                   const std::vector<std::string>& hosts,
                                   const FleetRequest& request,
                                   const FleetProgress& progress = nullptr);
