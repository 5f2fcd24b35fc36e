#include "LoadReport.h"

#include "platform/LastError.h"
#include "platform/SystemErrorText.h"

#include <cstdio>

std::string BuildLoadReport(const ProcessLoadTable& table, uint32_t killFlag,
                            tarvex::platform::ProcessSource& source) {
    std::string report;
    for (const ProcessLoadRecord& record : table) {
        if (record.HighSamples <= 1) {
            continue;
        }
        report += record.ImageName;
        char load[32];
        snprintf(load, sizeof load, " - %d%% CPU, ", static_cast<int>(record.PeakPercent));
        report += load;
        if (killFlag == 0) {
            report += "working;";
        } else if (source.Terminate(record.ProcessId, record.CreateTime)) {
            report += "killed;";
        } else {
            uint32_t error = tarvex::platform::GetLastSystemError();
            report += "failed to kill: ";
            report += tarvex::platform::GetSystemErrorText(error);
            report += ';';
        }
    }
    if (report.empty()) {
        return "Success";
    }
    report.pop_back();
    return report;
}
