/*
 * Sets the outcome fields together, so nothing from an earlier query remains: the text is parsed
 * only if the server answered, and an answer that does not parse keeps its text in report beside
 * the error.
 */
#include "HostResult.h"

void SetQueryOutcome(HostResult& result, bool answered, const std::string& report,
                     const std::string& error) {
    result.answered = answered;
    result.report = answered ? report : std::string();
    result.entries.clear();
    result.isReport = answered && ParseLoadReport(report, result.entries);
    if (!answered) {
        result.error = error;
    } else if (!result.isReport) {
        result.error = "the reply is not a load report";
    } else {
        result.error.clear();
    }
}
