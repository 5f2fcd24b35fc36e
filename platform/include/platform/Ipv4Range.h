#pragma once
// IPv4 addresses and address ranges as an administrator writes them in a settings list: a dotted
// quad ("192.168.1.20") or one with a prefix length ("10.0.0.0/8"). The reading is strict, so that
// a list means what it says: no octal or hexadecimal parts, no short forms ("10.1"), no blanks.
// What a refused entry means (matches nothing, lifts nothing) is each list's own rule.
#include <cstdint>
#include <string_view>

namespace tarvex::platform {

// The addresses whose bits under mask equal network; both in host byte order, network's host bits
// zero.
struct Ipv4Range {
    uint32_t network = 0;
    uint32_t mask = 0;

    bool Contains(uint32_t address) const { return (address & mask) == network; }
};

// Four decimal parts of one to three digits, each 0 to 255, separated by dots, and nothing else
// ("010" is ten: a leading zero never means octal). On false, address is left alone.
bool ReadIpv4Address(std::string_view text, uint32_t& address);

// "a.b.c.d", the one address, or "a.b.c.d/bits" with a prefix length of one or two digits, 0 to
// 32. Host bits below the prefix are dropped ("10.1.2.3/16" is 10.1.0.0/16). On false, range is
// left alone.
bool ReadIpv4Range(std::string_view text, Ipv4Range& range);

} // namespace tarvex::platform
