#include "KillPolicy.h"

#include "ProcessLoadTable.h"
#include "platform/Ipv4Range.h"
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
        tarvex::platform::Ipv4Range range;
        if (tarvex::platform::ReadIpv4Range(entry, range)) {
            policy.m_peers.push_back(range);
        }
    }
    policy.m_protectedImages = SplitList(neverKilledImages, false);
    policy.m_lowestThreshold =
        lowestThresholdPercent > 0 ? static_cast<uint32_t>(lowestThresholdPercent) : 0;
    return policy;
}

bool CKillPolicy::AllowsPeer(const std::string& peer) const {
    if (!m_peersRestricted) {
        return true;
    }
    uint32_t address = 0;
    if (!tarvex::platform::ReadIpv4Address(peer, address)) {
        return false; // unknown, or not an address this list can name
    }
    for (const tarvex::platform::Ipv4Range& range : m_peers) {
        if (range.Contains(address)) {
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
