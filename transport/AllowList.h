#pragma once
// The server's opt-in list of peers that may connect: IPv4 addresses and CIDR ranges
// ("10.0.0.0/8") separated by blanks, tabs or commas. An empty list lets every peer in. Entries
// that cannot be read match nothing, so a list of nothing but mistakes lets no peer in: the
// administrator asked for a restriction, and a typo must not lift it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Ipv4Range.h"

namespace tarvex::velnet {

class AllowList {
public:
    // Replaces the list with the one in text. cut: the text may have been cut short where it was
    // read. Its last entry (unless a separator ends the text) then matches nothing, even when it
    // reads as an address or range: a cut entry can name a wider range than the whole one
    // ("10.1.2.0/24" cut to "10.1.2.0/2"), and a cut list must never let more peers in.
    void Parse(const std::string& text, bool cut = false);
    // The last entry as the cut left it, when it was dropped for that; empty otherwise.
    const std::string& CutEntry() const { return m_cutEntry; }
    bool IsRestricted() const { return m_restricted; }
    // Entries that could not be read.
    size_t InvalidEntries() const { return m_invalid; }
    bool Allows(uint32_t ipv4) const;

private:
    std::vector<platform::Ipv4Range> m_ranges;
    bool m_restricted = false;
    size_t m_invalid = 0;
    std::string m_cutEntry;
};

} // namespace tarvex::velnet
