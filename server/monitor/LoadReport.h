#pragma once
// The report text of a load query.
#include "KillAudit.h"
#include "KillPolicy.h"
#include "ProcessLoadTable.h"

#include "platform/ProcessSource.h"

#include <cstdint>
#include <string>

// Who asked for a termination, and under which policy: with it, a kill request is served as the
// policy says and every termination and refusal is written to the audit log.
struct KillRequestContext {
    std::string peer;          // the requester's numeric address; empty when unknown
    uint32_t thresholdPercent; // the request's threshold
    CKillPolicy policy;
    KillAuditLog* audit; // not null
};

// The report over a session's table after its samples: one entry per record whose HighSamples is 2
// or more, in table order, each "<name> - <peak>% CPU, " followed by "working;" (killFlag 0),
// "killed;" or "failed to kill: <system text>;". The last entry's ";" is cut off; with no entry the
// text is "Success". When killFlag is not 0, each reported process is terminated through the
// source while its entry is built, so terminations happen one after another in table order.
//
// With a kill context, a kill request that the policy refuses as a whole is served as a report
// only (every entry "working;"), and a process whose image the policy protects is reported as
// "failed to kill: " with kSparedByPolicyText; both, and every termination and failed one, are
// logged. Without one (tests, tools) every kill request is served and nothing is logged.
std::string BuildLoadReport(const ProcessLoadTable& table, uint32_t killFlag,
                            tarvex::platform::ProcessSource& source,
                            const KillRequestContext* kill = nullptr);
