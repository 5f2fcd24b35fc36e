#pragma once
// The audit of terminations: one line in the system's log (syslog on Linux, the Application event
// log on Windows) for every process the server ended, every one it was asked to end and did not
// (spared by the kill policy, or the system refused), and every kill request the policy refused
// as a whole. Each line names the process (id, image name, peak load) and the peer that asked.
#include <cstdint>
#include <string>
#include <string_view>

#include "KillPolicy.h"

// Where audit lines go. Threads: every session's worker writes through the same log at once, so an
// implementation is safe to call from several threads.
class KillAuditLog {
public:
    enum class Kind {
        Terminated, // information
        Refused,    // warning: the policy refused or spared
        Failed,     // error: the system refused the termination
    };
    virtual void Write(Kind kind, const std::string& text) = 0;

protected:
    ~KillAuditLog() = default;
};

// The system's log, under the service's name.
KillAuditLog& SystemKillAuditLog();

// The peer as audit lines name it: the address, or "an unknown peer".
std::string AuditPeerText(const std::string& peer);
// Text from outside (image names, system texts) made safe for one log line: control characters
// and backslashes are written as \xNN, so that no name can end a line or fake another one.
std::string AuditSafeText(std::string_view text);

// The policy in force and where its outcome is logged; owned by the server loop and shared by
// every session it starts, which reads the policy anew for each kill request.
class CKillControl {
public:
    // settingsFile: the server settings file; section: its section holding the policy keys.
    CKillControl(std::string settingsFile, std::string section, KillAuditLog& audit)
        : m_settingsFile(std::move(settingsFile)), m_section(std::move(section)), m_audit(audit) {}

    CKillPolicy ReadPolicy() const { return CKillPolicy::Read(m_settingsFile, m_section.c_str()); }
    KillAuditLog& Audit() const { return m_audit; }

private:
    std::string m_settingsFile;
    std::string m_section;
    KillAuditLog& m_audit;
};
