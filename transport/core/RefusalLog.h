#pragma once
// The system log line for connections closed by the caps, written at most once a minute so that a
// flood cannot fill the log: the first refusal is logged at once, later ones are counted and
// reported with the next line.
//
// Threads: used only by the thread that drives the server transport.
#include <cstddef>
#include <cstdint>

#include "Timing.h"

namespace tarvex::transport {

class RefusalLog {
public:
    static constexpr std::chrono::seconds kInterval{60};

    // A connection from the peer was closed because `overall` (MaxConnections) or the per-address
    // cap (MaxConnectionsPerHost) of `cap` connections was reached.
    void Note(uint32_t peer, bool overall, int32_t cap, TimePoint now);

    // The line for a refusal and the refusals left out since the last line.
    static void Format(char* out, size_t size, uint32_t peer, bool overall, int32_t cap,
                       uint64_t leftOut);

private:
    bool m_logged = false;
    TimePoint m_lastLine{};
    uint64_t m_leftOut = 0;
};

} // namespace tarvex::transport
