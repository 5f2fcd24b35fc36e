/*
 * Builds the report text from a session's load table and, for a kill request, carries out the
 * terminations while doing so. The request is judged once before the table is walked, and that
 * verdict holds for all its records. Each record that was high often enough then gets an entry
 * saying what became of it, and with a kill context the matching audit line is written at the same
 * step, so report and log follow the same order.
 */
#include "LoadReport.h"

#include "platform/LastError.h"
#include "platform/SystemErrorText.h"

#include <cstdio>

namespace {

// "process 1234 (name, peak load 87%)"
std::string AuditProcessText(const ProcessLoadRecord& record) {
    char numbers[64];
    // Only numbers go through the fixed buffer; the name is appended to the string directly, so a
    // long one is not cut.
    snprintf(numbers, sizeof numbers, "process %u (", static_cast<unsigned>(record.ProcessId));
    std::string text = numbers;
    text += AuditSafeText(record.ImageName);
    snprintf(numbers, sizeof numbers, ", peak load %u%%)",
             static_cast<unsigned>(record.PeakPercent));
    text += numbers;
    return text;
}

// The system's text without the line break it may end with.
std::string WithoutLineBreak(std::string text) {
    // Removes a whole "\r\n" pair, which AuditSafeText would otherwise show as \x0D\x0A at the end
    // of the audit line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

} // namespace

std::string BuildLoadReport(const ProcessLoadTable& table, uint32_t killFlag,
                            tarvex::platform::ProcessSource& source,
                            const KillRequestContext* kill) {
    // Stays at Serve when no context is given, so that the kill flag alone decides then. A context
    // passed with flag 0 is ignored.
    CKillPolicy::Verdict verdict = CKillPolicy::Verdict::Serve;
    std::string peer;
    if (killFlag != 0 && kill) {
        verdict = kill->policy.Judge(kill->peer, kill->thresholdPercent);
        peer = AuditPeerText(kill->peer);
        if (verdict != CKillPolicy::Verdict::Serve) {
            char threshold[32];
            snprintf(threshold, sizeof threshold, "%u%%",
                     static_cast<unsigned>(kill->thresholdPercent));
            kill->audit->Write(
                KillAuditLog::Kind::Refused,
                "Refused a kill request from " + peer + " (threshold " + threshold +
                    "), served as a report only: " + CKillPolicy::VerdictText(verdict));
        }
    }
    bool terminate = killFlag != 0 && verdict == CKillPolicy::Verdict::Serve;

    std::string report;
    for (const ProcessLoadRecord& record : table) {
        // One high sample is taken as a passing peak; a record needs at least two to be reported
        // or terminated.
        if (record.HighSamples <= 1) {
            continue;
        }
        // A process names itself: a newline or an escape sequence in its name must not reach the
        // client's screen or log as such. Each control character becomes "?"; every other byte
        // (multibyte text included) stays.
        for (char c : record.ImageName) {
            unsigned char byte = static_cast<unsigned char>(c);
            report += byte < 0x20 || byte == 0x7F ? '?' : c;
        }
        char load[32];
        snprintf(load, sizeof load, " - %d%% CPU, ", static_cast<int>(record.PeakPercent));
        report += load;
        if (killFlag == 0) {
            report += "working;";
        } else if (!terminate) {
            report += "working;";
            // The context needs no null check here: with a nonzero kill flag, terminate is false
            // only after a policy from that context has refused.
            kill->audit->Write(KillAuditLog::Kind::Refused,
                               "Refused to terminate " + AuditProcessText(record) + " for " + peer +
                                   ": " + CKillPolicy::VerdictText(verdict));
        } else if (kill && kill->policy.Protects(record.ImageName)) {
            report += "failed to kill: ";
            report += kSparedByPolicyText;
            report += ';';
            kill->audit->Write(KillAuditLog::Kind::Refused,
                               "Refused to terminate " + AuditProcessText(record) + " for " + peer +
                                   ": the image is among the \"" + kNeverKilledImagesKey + "\"");
        } else if (source.Terminate(record.ProcessId, record.CreateTime)) {
            report += "killed;";
            if (kill) {
                kill->audit->Write(KillAuditLog::Kind::Terminated,
                                   "Terminated " + AuditProcessText(record) +
                                       " at the request of " + peer);
            }
        } else {
            // Read straight after the failed call, before string work or logging can replace the
            // thread's last error.
            uint32_t error = tarvex::platform::GetLastSystemError();
            std::string text = tarvex::platform::GetSystemErrorText(error);
            report += "failed to kill: ";
            report += text;
            report += ';';
            if (kill) {
                kill->audit->Write(KillAuditLog::Kind::Failed,
                                   "Failed to terminate " + AuditProcessText(record) + " for " +
                                       peer + ": " + AuditSafeText(WithoutLineBreak(text)));
            }
        }
    }
    // Each reported record adds at least its load text, so an empty report means that no record
    // qualified, also for a kill request.
    if (report.empty()) {
        return "Success";
    }
    // Every branch above ends its entry with ";", so the character removed is the last separator:
    // "a - 87% CPU, killed;" becomes "a - 87% CPU, killed".
    report.pop_back();
    return report;
}
