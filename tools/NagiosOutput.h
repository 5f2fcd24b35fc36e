#pragma once
// Output for monitoring systems that run check plug-ins (Nagios, Icinga, Naemon, Shinken): one
// status line with performance data, and the exit codes of that convention.
//
// A host is OK when nothing reached the query's threshold; when something did, the highest peak
// load decides: CRITICAL at or above --critical, WARNING at or above --warning (which defaults to
// the query's threshold), OK below both. A host that cannot be reached or answers with something
// that is not a load report is UNKNOWN. For several hosts the first line sums them up and the
// exit code is the worst of them (CRITICAL, then WARNING, then UNKNOWN, then OK); one line per
// host follows as the check's long output.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HostResult.h"

enum NagiosState : int {
    kNagiosOk = 0,
    kNagiosWarning = 1,
    kNagiosCritical = 2,
    kNagiosUnknown = 3
};

struct NagiosLimits {
    std::optional<uint32_t> warning;
    std::optional<uint32_t> critical;
};

NagiosState NagiosStateOf(const HostResult& result, const NagiosLimits& limits);
const char* NagiosStateName(NagiosState state);

// The whole output (lines ending in '\n') and the exit code in state.
std::string NagiosOutput(const std::vector<HostResult>& results, const NagiosLimits& limits,
                         NagiosState& state);
