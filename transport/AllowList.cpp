/*
 * Turns the administrator's text into network and mask pairs and checks a peer's address against
 * them. Parse rebuilds the whole state; an entry goes through ReadEntry, which has ReadAddress
 * read the part before the slash. Once the text holds an entry, readable or not, or was cut,
 * m_restricted is set, and Allows then needs a match in m_ranges.
 */
#include "AllowList.h"

namespace tarvex::velnet {

namespace {

// Strict dotted quad: four decimal parts of 0 to 255, nothing else.
bool ReadAddress(const std::string& text, uint32_t& address) {
    uint32_t value = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        size_t start = i;
        uint32_t part = 0;
        // At most three digits are read, so part cannot overflow; a fourth digit then fails the
        // test for a dot or for the end of the text.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
            part = part * 10 + static_cast<uint32_t>(text[i] - '0');
            ++i;
        }
        if (i == start || part > 255) {
            return false;
        }
        value = (value << 8) | part;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') {
                return false;
            }
            ++i;
        }
    }
    if (i != text.size()) {
        return false;
    }
    address = value;
    return true;
}

bool ReadEntry(const std::string& entry, uint32_t& network, uint32_t& mask) {
    size_t slash = entry.find('/');
    uint32_t address = 0;
    if (!ReadAddress(entry.substr(0, slash), address)) {
        return false;
    }
    uint32_t bits = 32;
    if (slash != std::string::npos) {
        std::string length = entry.substr(slash + 1);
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
    mask = bits == 0 ? 0 : ~uint32_t(0) << (32 - bits);
    network = address & mask;
    return true;
}

} // namespace

void AllowList::Parse(const std::string& text, bool cut) {
    m_ranges.clear();
    m_restricted = false;
    m_invalid = 0;
    m_cutEntry.clear();
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) {
            ++i;
        }
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != ',') {
            ++i;
        }
        if (i == start) {
            continue;
        }
        m_restricted = true;
        Range range{};
        // Only an entry that touches the end can have been cut; a separator behind it shows that
        // it is whole.
        if (cut && i == text.size()) {
            m_cutEntry = text.substr(start);
            ++m_invalid;
        } else if (ReadEntry(text.substr(start, i - start), range.network, range.mask)) {
            m_ranges.push_back(range);
        } else {
            ++m_invalid;
        }
    }
    // A cut value lost what stood behind the cut: even with no entry left it restricts, so the
    // cut never lets in more than the whole list would.
    if (cut) {
        m_restricted = true;
    }
}

bool AllowList::Allows(uint32_t ipv4) const {
    if (!m_restricted) {
        return true;
    }
    for (const Range& range : m_ranges) {
        if ((ipv4 & range.mask) == range.network) {
            return true;
        }
    }
    return false;
}

} // namespace tarvex::velnet
