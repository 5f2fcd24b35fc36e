// The strict reader of IPv4 addresses and ranges that the server's kill policy and the transports'
// allow-list share; it needs nothing of the system, so it is the same on every platform.
#include "platform/Ipv4Range.h"

namespace tarvex::platform {

bool ReadIpv4Address(std::string_view text, uint32_t& address) {
    uint32_t value = 0;
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.') {
                return false;
            }
            ++i;
        }
        size_t start = i;
        uint32_t number = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
            number = number * 10 + static_cast<uint32_t>(text[i] - '0');
            ++i;
        }
        if (i == start || number > 255) {
            return false;
        }
        value = (value << 8) | number;
    }
    if (i != text.size()) {
        return false;
    }
    address = value;
    return true;
}

bool ReadIpv4Range(std::string_view text, Ipv4Range& range) {
    size_t slash = text.find('/');
    uint32_t address = 0;
    if (!ReadIpv4Address(text.substr(0, slash), address)) {
        return false;
    }
    uint32_t bits = 32;
    if (slash != std::string_view::npos) {
        std::string_view length = text.substr(slash + 1);
        if (length.empty() || length.size() > 2) {
            return false;
        }
        bits = 0;
        for (char c : length) {
            if (c < '0' || c > '9') {
                return false;
            }
            bits = bits * 10 + static_cast<uint32_t>(c - '0');
        }
        if (bits > 32) {
            return false;
        }
    }
    range.mask = bits == 0 ? 0 : ~uint32_t(0) << (32 - bits);
    range.network = address & range.mask;
    return true;
}

} // namespace tarvex::platform
