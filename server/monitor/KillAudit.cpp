/*
 * Turns audit outcomes into system log events and makes outside text fit for them. Whoever builds
 * an audit line passes peer and process names through the text helpers first, then hands the
 * finished line to the one shared log object, which picks severity and event identifier from the
 * kind and writes the text unchanged.
 */
#include "KillAudit.h"

#include <cstdio>

#include "platform/SystemLog.h"

namespace {

// The name the service's events carry.
constexpr const char kAuditSource[] = "Tarvex";

class SystemAuditLog final : public KillAuditLog {
public:
    void Write(Kind kind, const std::string& text) override {
        using namespace tarvex::platform;
        // The event identifiers the service's own events use for each type.
        switch (kind) {
        case Kind::Terminated:
            WriteSystemLogEvent(kAuditSource, kSystemLogInformation, 0x40000000u, nullptr, 0,
                                text.c_str());
            break;
        case Kind::Refused:
            WriteSystemLogEvent(kAuditSource, kSystemLogWarning, 0x80000001u, nullptr, 0,
                                text.c_str());
            break;
        case Kind::Failed:
            WriteSystemLogEvent(kAuditSource, kSystemLogError, 0xC0000002u, nullptr, 0,
                                text.c_str());
            break;
        }
    }
};

} // namespace

KillAuditLog& SystemKillAuditLog() {
    static SystemAuditLog log;
    return log;
}

std::string AuditPeerText(const std::string& peer) {
    return peer.empty() ? std::string("an unknown peer") : AuditSafeText(peer);
}

std::string AuditSafeText(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Tested as an unsigned byte, since a signed char above 0x7F would count as below 0x20 and
        // multibyte names would be escaped. A newline becomes \x0A and a backslash \x5C.
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
            safe += escaped;
        } else {
            safe += c;
        }
    }
    return safe;
}
