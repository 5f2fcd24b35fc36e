#pragma once
// A load report read back into its entries: process name, peak load and what was done to it. The
// server's text is "Success" when nothing reached the threshold, otherwise entries of the form
// "<name> - <peak>% CPU, working", "... killed" or "... failed to kill: <system error text>".
// Anything else (an empty text, an entry without that shape) is not a load report.
#include <cstdint>
#include <string>
#include <vector>

enum class EntryState { Working, Killed, KillFailed };

struct ReportEntry {
    std::string name;
    uint32_t peakPercent = 0;
    EntryState state = EntryState::Working;
    // The system's text for a failed termination, without its closing line break.
    std::string error;
};

// Fills entries (empty for "Success"); false when the text is not a load report.
bool ParseLoadReport(const std::string& report, std::vector<ReportEntry>& entries);

// "working", "killed" or "failed".
const char* EntryStateName(EntryState state);
