/*
 * Cuts a report at whichever end marker comes next, searching again from behind each cut, until no
 * marker is left and the remainder becomes the last entry.
 */
#include "ReportLines.h"

namespace {

void TrimLineBreaks(std::string& entry) {
    while (!entry.empty() && (entry.back() == '\r' || entry.back() == '\n')) {
        entry.pop_back();
    }
}

} // namespace

std::vector<std::string> SplitReport(const std::string& report) {
    static const std::string kWorking = " CPU, working;";
    static const std::string kKilled = " CPU, killed;";
    static const std::string kFailed = " CPU, failed to kill: ";
    std::vector<std::string> entries;
    size_t position = 0;
    while (position < report.size()) {
        size_t working = report.find(kWorking, position);
        size_t killed = report.find(kKilled, position);
        size_t failed = report.find(kFailed, position);
        // npos is the largest size_t, so a marker that is absent loses to one that is present.
        size_t first = std::min(working, std::min(killed, failed));
        size_t end = std::string::npos; // index of the entry's closing ';'
        if (first == std::string::npos) {
            end = std::string::npos;
        } else if (first == working) {
            // Index of the marker's own ';', which the entry leaves out. With the 14-character
            // marker found at 5, end is 18 and the next entry starts at 19.
            end = working + kWorking.size() - 1;
        } else if (first == killed) {
            end = killed + kKilled.size() - 1;
        } else {
            // The error text has no fixed length, so the first ';' behind the marker ends it;
            // without one the rest is the last entry.
            end = report.find(';', failed + kFailed.size());
        }
        std::string entry =
            report.substr(position, end == std::string::npos ? std::string::npos : end - position);
        TrimLineBreaks(entry);
        entries.push_back(entry);
        if (end == std::string::npos) {
            break;
        }
        position = end + 1;
    }
    return entries;
}
