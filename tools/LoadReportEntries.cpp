/*
 * Accepts a report as a whole or not at all: each piece from SplitReport must parse as an entry,
 * and the first that does not empties the list and rejects the text. ParseEntry works outwards
 * from the load mark, with the peak's digits to its left, the outcome to its right and the name in
 * front.
 */
#include "LoadReportEntries.h"

#include "ReportLines.h"

namespace {

const std::string kLoadMark = "% CPU, ";
const std::string kFailedMark = "failed to kill: ";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// One entry as SplitReport gives it (without its ';'). The name may itself hold " - " or "% CPU, ",
// so the first mark that has " - <digits>" right before it ends the name.
bool ParseEntry(const std::string& text, ReportEntry& entry) {
    for (size_t mark = text.find(kLoadMark); mark != std::string::npos;
         mark = text.find(kLoadMark, mark + 1)) {
        // In "a.exe - 87% CPU, working" the mark is at 10 and digits moves back to 8; " - " fills
        // 5 to 7, so the name is the first 5 characters.
        size_t digits = mark;
        while (digits > 0 && IsDigit(text[digits - 1])) {
            --digits;
        }
        // At most nine digits keeps the peak within 32 bits and std::stoul from throwing. The test
        // for digits < 3 must come before the comparison, which would otherwise start below zero.
        if (digits == mark || mark - digits > 9 || digits < 3 ||
            text.compare(digits - 3, 3, " - ") != 0) {
            continue;
        }
        std::string outcome = text.substr(mark + kLoadMark.size());
        if (outcome == "working") {
            entry.state = EntryState::Working;
        } else if (outcome == "killed") {
            entry.state = EntryState::Killed;
        } else if (outcome.compare(0, kFailedMark.size(), kFailedMark) == 0) {
            entry.state = EntryState::KillFailed;
            entry.error = outcome.substr(kFailedMark.size());
        } else {
            continue; // the mark belongs to the name; the entry's own comes later
        }
        entry.name = text.substr(0, digits - 3);
        entry.peakPercent = static_cast<uint32_t>(std::stoul(text.substr(digits, mark - digits)));
        return true;
    }
    return false;
}

} // namespace

bool ParseLoadReport(const std::string& report, std::vector<ReportEntry>& entries) {
    entries.clear();
    // A valid report with no entries; it has no load mark, so ParseEntry would refuse it.
    if (report == "Success") {
        return true;
    }
    if (report.empty()) {
        return false;
    }
    for (const std::string& text : SplitReport(report)) {
        ReportEntry entry;
        if (!ParseEntry(text, entry)) {
            entries.clear();
            return false;
        }
        entries.push_back(std::move(entry));
    }
    // A text that SplitReport gives no pieces for is not a report either.
    return !entries.empty();
}

const char* EntryStateName(EntryState state) {
    switch (state) {
    case EntryState::Working:
        return "working";
    case EntryState::Killed:
        return "killed";
    case EntryState::KillFailed:
        return "failed";
    }
    return "working";
}
