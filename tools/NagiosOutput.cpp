/*
 * Reduces each host to a state and a line of text, then builds the check output around them.
 * NagiosStateOf judges a host by its highest peak, Summary words it, and PerfData gives the
 * figures for a single host. NagiosOutput picks the worst state by Severity and writes one line
 * for one host, or a line of totals followed by a line per host. Names and error texts go through
 * OneLine first, because a stray line break or '|' would change how the output is read.
 */
#include "NagiosOutput.h"

#include <algorithm>

namespace {

// Texts of the system and names of processes go on one line, and '|' would start the performance
// data: line breaks become blanks and '|' becomes '/'.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\t') {
            // A run of breaks gives one blank and leading ones give none: "denied.\r\n" becomes
            // "denied. " here and loses the blank at the end.
            if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        } else if (c == '|') {
            line += '/';
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            // The cast in the test matters: where char is signed, the bytes of non-ASCII names
            // would otherwise count as below 0x20 and turn into '?'.
            line += '?';
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

// Gives 0 for a host without entries, which then appears as peak=0% in the performance data.
uint32_t PeakOf(const HostResult& result) {
    uint32_t peak = 0;
    for (const ReportEntry& entry : result.entries) {
        peak = std::max(peak, entry.peakPercent);
    }
    return peak;
}

uint32_t WarningOf(const HostResult& result, const NagiosLimits& limits) {
    return limits.warning ? *limits.warning : result.threshold;
}

// An unset limit becomes an empty field, so the semicolons around it keep their positions.
std::string Limit(const std::optional<uint32_t>& value) {
    return value ? std::to_string(*value) : std::string();
}

// What the host's status line says after "<STATE> - ".
std::string Summary(const HostResult& result) {
    if (!result.isReport) {
        return OneLine(result.host) + ": " + OneLine(result.error);
    }
    if (result.entries.empty()) {
        return OneLine(result.host) + ": no process reached " + std::to_string(result.threshold) +
               "% CPU";
    }
    std::string text = OneLine(result.host) + ": " + std::to_string(result.entries.size()) +
                       (result.entries.size() == 1 ? " process" : " processes") + " at or above " +
                       std::to_string(result.threshold) + "% CPU:";
    for (size_t i = 0; i < result.entries.size(); ++i) {
        const ReportEntry& entry = result.entries[i];
        text += (i == 0 ? " " : ", ") + OneLine(entry.name) + " " +
                std::to_string(entry.peakPercent) + "% " + EntryStateName(entry.state);
        // The system's text may be empty; the test avoids a bare "()".
        if (entry.state == EntryState::KillFailed && !entry.error.empty()) {
            text += " (" + OneLine(entry.error) + ")";
        }
    }
    return text;
}

std::string PerfData(const HostResult& result, const NagiosLimits& limits) {
    if (!result.isReport) {
        return std::string();
    }
    // The fields after a value are warning, critical, minimum and maximum. Two entries with a
    // highest peak of 87, threshold 50 and critical 90 give "processes=2;;;0 peak=87%;50;90;0".
    std::string warning = std::to_string(WarningOf(result, limits));
    return "processes=" + std::to_string(result.entries.size()) +
           ";;;0 peak=" + std::to_string(PeakOf(result)) + "%;" + warning + ";" +
           Limit(limits.critical) + ";0";
}

// The exit codes cannot be compared directly: UNKNOWN is 3 and CRITICAL is 2, yet CRITICAL has to
// win.
int Severity(NagiosState state) {
    switch (state) {
    case kNagiosCritical:
        return 3;
    case kNagiosWarning:
        return 2;
    case kNagiosUnknown:
        return 1;
    default:
        return 0;
    }
}

} // namespace

NagiosState NagiosStateOf(const HostResult& result, const NagiosLimits& limits) {
    if (!result.isReport) {
        return kNagiosUnknown;
    }
    // Needed before the peak tests: with a limit of 0 the peak of 0 would otherwise raise an alarm
    // on a host that reported nothing.
    if (result.entries.empty()) {
        return kNagiosOk;
    }
    uint32_t peak = PeakOf(result);
    // Tested first, so a peak that reaches both limits is CRITICAL, even if the critical limit is
    // the lower one.
    if (limits.critical && peak >= *limits.critical) {
        return kNagiosCritical;
    }
    // With threshold 50 and warning 80, a process at 60 is listed in the summary but the host
    // stays OK.
    if (peak >= WarningOf(result, limits)) {
        return kNagiosWarning;
    }
    return kNagiosOk;
}

const char* NagiosStateName(NagiosState state) {
    switch (state) {
    case kNagiosOk:
        return "OK";
    case kNagiosWarning:
        return "WARNING";
    case kNagiosCritical:
        return "CRITICAL";
    default:
        return "UNKNOWN";
    }
}

std::string NagiosOutput(const std::vector<HostResult>& results, const NagiosLimits& limits,
                         NagiosState& state) {
    // With no hosts nothing was checked, so the result is UNKNOWN. Otherwise it starts at the
    // mildest state and each worse host replaces it.
    state = results.empty() ? kNagiosUnknown : kNagiosOk;
    std::vector<NagiosState> states;
    // Indexed by the state's value, 0 to 3; a further state needs a larger array.
    size_t counts[4] = {0, 0, 0, 0};
    for (const HostResult& result : results) {
        NagiosState hostState = NagiosStateOf(result, limits);
        // Kept at the host's own index for the lines written at the end.
        states.push_back(hostState);
        ++counts[hostState];
        if (Severity(hostState) > Severity(state)) {
            state = hostState;
        }
    }
    if (results.size() == 1) {
        // Empty for a host without a report; the " | " separator is then left out as well.
        std::string perf = PerfData(results[0], limits);
        return std::string("TARVEX ") + NagiosStateName(state) + " - " + Summary(results[0]) +
               (perf.empty() ? "" : " | " + perf) + "\n";
    }
    // The performance data of several hosts holds only counts. The peaks appear in the host lines
    // below, which carry no performance data.
    std::string output =
        std::string("TARVEX ") + NagiosStateName(state) + " - " + std::to_string(results.size()) +
        " hosts: " + std::to_string(counts[kNagiosCritical]) + " critical, " +
        std::to_string(counts[kNagiosWarning]) + " warning, " +
        std::to_string(counts[kNagiosUnknown]) + " unknown, " + std::to_string(counts[kNagiosOk]) +
        " ok | hosts=" + std::to_string(results.size()) +
        ";;;0 critical=" + std::to_string(counts[kNagiosCritical]) +
        ";;;0 warning=" + std::to_string(counts[kNagiosWarning]) +
        ";;;0 unknown=" + std::to_string(counts[kNagiosUnknown]) + ";;;0\n";
    for (size_t i = 0; i < results.size(); ++i) {
        output += std::string(NagiosStateName(states[i])) + " - " + Summary(results[i]) + "\n";
    }
    return output;
}
