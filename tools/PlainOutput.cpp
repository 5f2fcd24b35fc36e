#include "PlainOutput.h"

#include "ReportLines.h"

namespace {

std::string HostLines(const HostResult& result, bool raw) {
    if (raw) {
        return result.report;
    }
    std::string lines;
    for (const std::string& entry : SplitReport(result.report)) {
        lines += entry + "\n";
    }
    return lines;
}

} // namespace

std::string PlainOutput(const std::vector<HostResult>& results, bool raw) {
    if (results.size() == 1) {
        return results[0].answered ? HostLines(results[0], raw) : std::string();
    }
    std::string output;
    for (const HostResult& result : results) {
        output += "== " + result.host + "\n";
        if (!result.answered || !result.isReport) {
            output += "error: " + result.error + "\n";
            // With raw set, a reply that is not a load report is still printed after its error
            // line.
            if (!result.answered || !raw) {
                continue;
            }
        }
        std::string lines = HostLines(result, raw);
        output += lines;
        // A raw report may end without a line break; the next heading would then continue its last
        // line.
        if (!lines.empty() && lines.back() != '\n') {
            output += "\n";
        }
    }
    return output;
}
