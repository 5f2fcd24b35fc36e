// The client's reading of a report text (SplitReport for the plain lines, ParseLoadReport for the
// entries' fields). Any bytes: no read outside the text. Reports built as the server builds them,
// from names (";" allowed) and error texts of the input: the entries are exactly the ones put in.
#include "FuzzCheck.h"
#include "LoadReportEntries.h"
#include "ReportLines.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

namespace {

bool HasMarker(const std::string& text) {
    return text.find(" CPU, ") != std::string::npos;
}

std::string TrimBreaks(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        std::string report = input.ConsumeRemainingBytesAsString();
        std::vector<std::string> entries = SplitReport(report);
        size_t length = 0;
        for (const std::string& entry : entries) {
            length += entry.size() + 1;
        }
        FUZZ_CHECK(report.empty() == entries.empty());
        FUZZ_CHECK(length <= report.size() + 1);
        std::vector<ReportEntry> parsed;
        if (ParseLoadReport(report, parsed)) {
            FUZZ_CHECK(report == "Success" ? parsed.empty() : parsed.size() == entries.size());
        }
        return 0;
    }

    std::vector<std::string> expected;
    std::vector<ReportEntry> expectedFields;
    std::string report;
    int count = input.ConsumeIntegralInRange(1, 8);
    for (int n = 0; n < count; ++n) {
        std::string name = input.ConsumeRandomLengthString(24);
        ReportEntry fields;
        fields.name = name;
        fields.peakPercent = input.ConsumeIntegralInRange(0, 100);
        std::string entry = name + " - " + std::to_string(fields.peakPercent) + "% CPU, ";
        switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0:
            entry += "working";
            fields.state = EntryState::Working;
            break;
        case 1:
            entry += "killed";
            fields.state = EntryState::Killed;
            break;
        default: {
            // The system's texts hold no ";" but may end in a line break.
            std::string text = input.ConsumeRandomLengthString(24);
            if (text.find(';') != std::string::npos || HasMarker(text)) {
                return 0;
            }
            entry += "failed to kill: " + text;
            fields.state = EntryState::KillFailed;
            fields.error = TrimBreaks(text);
            break;
        }
        }
        // Names are the processes' own; one that spells a marker could pass for an entry's end.
        if (HasMarker(name) || name.find("\r") != std::string::npos ||
            name.find("\n") != std::string::npos) {
            return 0;
        }
        report += (n ? ";" : "") + entry;
        expected.push_back(TrimBreaks(entry));
        expectedFields.push_back(fields);
    }
    std::vector<std::string> entries = SplitReport(report);
    FUZZ_TRACE("report [%s], %zu entries, %zu expected\n", report.c_str(), entries.size(),
               expected.size());
    FUZZ_CHECK(entries == expected);
    std::vector<ReportEntry> parsed;
    FUZZ_CHECK(ParseLoadReport(report, parsed));
    FUZZ_CHECK(parsed.size() == expectedFields.size());
    for (size_t n = 0; n < parsed.size(); ++n) {
        FUZZ_TRACE("entry %zu: name [%s] / [%s], error [%s] / [%s]\n", n, parsed[n].name.c_str(),
                   expectedFields[n].name.c_str(), parsed[n].error.c_str(),
                   expectedFields[n].error.c_str());
        FUZZ_CHECK(parsed[n].name == expectedFields[n].name);
        FUZZ_CHECK(parsed[n].peakPercent == expectedFields[n].peakPercent);
        FUZZ_CHECK(parsed[n].state == expectedFields[n].state);
        FUZZ_CHECK(parsed[n].error == expectedFields[n].error);
    }
    return 0;
}
