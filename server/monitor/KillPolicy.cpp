/*
 * Reads the kill settings into a policy value and answers two questions from it: whether a kill
 * request is served at all, and whether a given image is spared. The settings' texts are split
 * into entries, and peer entries are parsed into network and mask pairs, so that judging a peer
 * needs just one masked comparison per range. Nothing here ends a process or writes a log; callers
 * act on the verdict.
 */
#include "KillPolicy.h"

#include "ProcessLoadTable.h"
#include "platform/ProfileFile.h"

namespace {

bool IsListSeparator(char c, bool blanksSeparate) {
    // Image names may contain blanks, so for them only a comma separates: "my app.exe, b.exe"
    // gives "my app.exe" and "b.exe". The peer list splits at blanks as well.
    return c == ',' || (blanksSeparate && (c == ' ' || c == '\t'));
}

// The entries of a list, blanks around each entry dropped.
std::vector<std::string> SplitList(const std::string& text, bool blanksSeparate) {
    std::vector<std::string> entries;
    size_t i = 0;
    while (i <= text.size()) {
        size_t start = i;
        while (i < text.size() && !IsListSeparator(text[i], blanksSeparate)) {
            ++i;
        }
        size_t end = i;
        while (start < end && (text[start] == ' ' || text[start] == '\t')) {
            ++start;
        }
        while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
            --end;
        }
        if (end > start) {
            entries.push_back(text.substr(start, end - start));
        }
        ++i;
    }
    return entries;
}

// Strict dotted quad: four decimal parts of 0 to 255, nothing else.
bool ReadAddress(const std::string& text, uint32_t& address) {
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
        // Three digits at most, so the number cannot overflow. A fourth digit stays unread and
        // fails the next check for a dot or the end of the text. Leading zeros are accepted and
        // read as decimal: "010" is 10.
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

// "a.b.c.d" or "a.b.c.d/bits".
bool ReadRange(const std::string& entry, uint32_t& network, uint32_t& mask) {
    size_t slash = entry.find('/');
    uint32_t address = 0;
    // Without a slash, find gives npos and substr takes the whole entry, which then keeps the 32
    // bits set below and matches a single address.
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
    // Zero bits is a case of its own because shifting a 32-bit value by 32 is undefined; its mask
    // 0 matches every address. For "/8" the shift is 24 and the mask 0xFF000000.
    mask = bits == 0 ? 0 : ~uint32_t(0) << (32 - bits);
    network = address & mask;
    return true;
}

// A value the settings reader may have cut: it filled the reader's whole buffer.
bool MayBeCut(const std::string& value) {
    return value.size() >= tarvex::platform::kProfileValueBufferSize - 1;
}

} // namespace

CKillPolicy CKillPolicy::Read(const std::string& settingsFile, const char* section) {
    using tarvex::platform::ReadProfileInt;
    using tarvex::platform::ReadProfileString;
    // The fallback values repeat the default policy: requests allowed, both lists empty, no lowest
    // threshold.
    return FromValues(ReadProfileInt(settingsFile, section, kAllowKillRequestsKey, 1),
                      ReadProfileString(settingsFile, section, kKillRequestPeersKey, ""),
                      ReadProfileString(settingsFile, section, kNeverKilledImagesKey, ""),
                      ReadProfileInt(settingsFile, section, kLowestKillThresholdKey, 0));
}

CKillPolicy CKillPolicy::FromValues(int32_t allowKillRequests, const std::string& peers,
                                    const std::string& neverKilledImages,
                                    int32_t lowestThresholdPercent) {
    CKillPolicy policy;
    policy.m_allowed = allowKillRequests != 0;
    policy.m_settingTooLong = MayBeCut(peers) || MayBeCut(neverKilledImages);
    for (const std::string& entry : SplitList(peers, true)) {
        // Even an entry that cannot be read restricts: a typo must not lift the restriction.
        policy.m_peersRestricted = true;
        Range range{};
        if (ReadRange(entry, range.network, range.mask)) {
            policy.m_peers.push_back(range);
        }
    }
    policy.m_protectedImages = SplitList(neverKilledImages, false);
    // A negative setting counts as 0. Cast directly, -1 would become 4294967295 and nearly every
    // threshold would fall below it.
    policy.m_lowestThreshold =
        lowestThresholdPercent > 0 ? static_cast<uint32_t>(lowestThresholdPercent) : 0;
    return policy;
}

bool CKillPolicy::AllowsPeer(const std::string& peer) const {
    if (!m_peersRestricted) {
        return true;
    }
    uint32_t address = 0;
    if (!ReadAddress(peer, address)) {
        return false; // unknown, or not an address this list can name
    }
    // If no entry could be read, the list is empty while the restriction holds, so this loop
    // matches nothing and every peer is refused.
    for (const Range& range : m_peers) {
        if ((address & range.mask) == range.network) {
            return true;
        }
    }
    return false;
}

CKillPolicy::Verdict CKillPolicy::Judge(const std::string& peer, uint32_t thresholdPercent) const {
    // The first failing check decides the verdict, and so the reason that is logged. A possibly
    // cut list comes first, as the lists cannot be relied on then, even if requests are also
    // disabled.
    if (m_settingTooLong) {
        return Verdict::SettingTooLong;
    }
    if (!m_allowed) {
        return Verdict::Disabled;
    }
    if (!AllowsPeer(peer)) {
        return Verdict::PeerNotAllowed;
    }
    // A threshold equal to the lowest one is served: with 50 set, 49 is refused and 50 passes.
    if (thresholdPercent < m_lowestThreshold) {
        return Verdict::BelowThreshold;
    }
    return Verdict::Serve;
}

bool CKillPolicy::Protects(std::string_view imageName) const {
    for (const std::string& image : m_protectedImages) {
        if (CompareImageNames(image, imageName) == 0) {
            return true;
        }
    }
    return false;
}

const char* CKillPolicy::VerdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Serve:
        return "";
    case Verdict::Disabled:
        return "kill requests are not allowed (\"Allow kill requests\" is 0)";
    case Verdict::PeerNotAllowed:
        return "the peer is not among the \"Kill request peers\"";
    case Verdict::BelowThreshold:
        return "the threshold is below the \"Lowest kill threshold\"";
    case Verdict::SettingTooLong:
        return "a kill policy list in the server settings is too long to be read whole";
    }
    return "";
}
