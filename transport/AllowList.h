#pragma once
// The server's opt-in list of peers that may connect: IPv4 addresses and CIDR ranges
// ("10.0.0.0/8") separated by blanks, tabs or commas. An empty list lets every peer in. Entries
// that cannot be read match nothing, so a list of nothing but mistakes lets no peer in: the
// administrator asked for a restriction, and a typo must not lift it.
#include <cstdint>
#include <string>
#include <vector>

namespace tarvex::velnet {

class AllowList {
public:
    // Replaces the list with the one in text.
    void Parse(const std::string& text);
    bool IsRestricted() const { return m_restricted; }
    // Entries that could not be read.
    size_t InvalidEntries() const { return m_invalid; }
    bool Allows(uint32_t ipv4) const;

private:
    struct Range {
        uint32_t network;
        uint32_t mask;
    };
    std::vector<Range> m_ranges;
    bool m_restricted = false;
    size_t m_invalid = 0;
};

} // namespace tarvex::velnet
