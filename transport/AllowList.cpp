#include "AllowList.h"

namespace tarvex::velnet {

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
        platform::Ipv4Range range;
        if (cut && i == text.size()) {
            m_cutEntry = text.substr(start);
            ++m_invalid;
        } else if (platform::ReadIpv4Range(std::string_view(text).substr(start, i - start),
                                           range)) {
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
    for (const platform::Ipv4Range& range : m_ranges) {
        if (range.Contains(ipv4)) {
            return true;
        }
    }
    return false;
}

} // namespace tarvex::velnet
