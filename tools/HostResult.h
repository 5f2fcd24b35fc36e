#pragma once
// What one host's load query came to: the report and its entries when it answered with one, or
// the reason it did not.
#include <cstdint>
#include <string>
#include <vector>

#include "LoadReportEntries.h"

struct HostResult {
    // The client configuration string the host was queried with ("10.0.0.5:3081;secureonly").
    std::string host;
    uint32_t threshold = 0;
    bool kill = false;
    // The server answered (a reply of any content arrived).
    bool answered = false;
    // The reply was a load report; entries then holds its entries.
    bool isReport = false;
    std::string report;
    std::vector<ReportEntry> entries;
    // Why there is no report: the transport's text, or that the reply was not a report.
    std::string error;
};

// Fills answered, report, isReport, entries and error from the outcome of one query.
void SetQueryOutcome(HostResult& result, bool answered, const std::string& report,
                     const std::string& error);
