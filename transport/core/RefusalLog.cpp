/*
 * Turns refusals into warning lines in the system log, holding back those that follow too soon and
 * adding their number to the next line written.
 */
#include "RefusalLog.h"

#include <cinttypes>
#include <cstdio>

#include "platform/SystemLog.h"

namespace tarvex::transport {

namespace {
constexpr char kLogSource[] = "Velnet";
constexpr uint32_t kRefusalEventId = 2;
} // namespace

void RefusalLog::Format(char* out, size_t size, uint32_t peer, bool overall, int32_t cap,
                        uint64_t leftOut) {
    char more[80] = "";
    if (leftOut > 0) {
        std::snprintf(more, sizeof more, "; %" PRIu64 " more closed since the last message",
                      leftOut);
    }
    std::snprintf(
        out, size, "Connection from %u.%u.%u.%u closed before the negotiation: %s (%s=%d)%s",
        (peer >> 24) & 0xFF, (peer >> 16) & 0xFF, (peer >> 8) & 0xFF, peer & 0xFF,
        overall ? "the server holds as many connections as it may"
                : "this address holds as many connections as it may",
        overall ? "MaxConnections" : "MaxConnectionsPerHost", static_cast<int>(cap), more);
}

void RefusalLog::Note(uint32_t peer, bool overall, int32_t cap, TimePoint now) {
    // With refusals at 0, 10, 59 and 60 seconds, the first and last are written, and the last
    // reports 2 more. The count appears only when another refusal comes.
    if (m_logged && now - m_lastLine < kInterval) {
        ++m_leftOut;
        return;
    }
    char line[256];
    Format(line, sizeof line, peer, overall, cap, m_leftOut);
    platform::WriteSystemLogEvent(kLogSource, platform::kSystemLogWarning, kRefusalEventId, nullptr,
                                  0, line);
    m_logged = true;
    m_lastLine = now;
    m_leftOut = 0;
}

} // namespace tarvex::transport
