#pragma once
// The server's kill policy: which kill requests it serves, and which processes it never ends. It
// lives in the server settings file beside the program (section "General"); every key is optional,
// and a file without any of them keeps the server's plain behaviour (every kill request served):
//
//   Allow kill requests=1            0 serves every kill request as a report only
//   Kill request peers=              IPv4 addresses and ranges ("10.0.0.0/8") of the peers whose
//   kill
//                                    requests are served, separated by blanks, tabs or commas;
//                                    empty: every peer. Entries that cannot be read match nothing.
//   Never killed images=             image names, separated by commas, that are never ended
//   (compared
//                                    without regard to letter case, as the reports show them)
//   Lowest kill threshold=0          a kill request with a lower threshold (in percent) is served
//                                    as a report only
//
// A list whose value fills the settings reader's whole buffer may have been cut (its last entry
// could then name another address range or image): such a policy refuses every kill request
// rather than guess.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Ipv4Range.h"

constexpr const char kAllowKillRequestsKey[] = "Allow kill requests";
constexpr const char kKillRequestPeersKey[] = "Kill request peers";
constexpr const char kNeverKilledImagesKey[] = "Never killed images";
constexpr const char kLowestKillThresholdKey[] = "Lowest kill threshold";

// Threads: an immutable value once read; sessions read their own copy.
class CKillPolicy {
public:
    // What the policy says of a kill request as a whole.
    enum class Verdict {
        Serve,          // terminate what the report names (except protected images)
        Disabled,       // "Allow kill requests" is 0
        PeerNotAllowed, // the peer is not in "Kill request peers" (or is not known)
        BelowThreshold, // the request's threshold is below "Lowest kill threshold"
        SettingTooLong, // a list may have been cut by the settings reader
    };

    // The default policy: every kill request is served.
    CKillPolicy() = default;
    // The policy in the settings file (section "General"); a missing file gives the default.
    static CKillPolicy Read(const std::string& settingsFile, const char* section);
    // The policy from the settings' texts, as Read gets them (for tests and Read itself).
    static CKillPolicy FromValues(int32_t allowKillRequests, const std::string& peers,
                                  const std::string& neverKilledImages,
                                  int32_t lowestThresholdPercent);

    // peer: the requester's numeric address, or empty when the transport cannot tell it.
    Verdict Judge(const std::string& peer, uint32_t thresholdPercent) const;
    // True when the image name is one the policy never lets the server end.
    bool Protects(std::string_view imageName) const;

    // Why a request was not served, for the log ("" for Serve).
    static const char* VerdictText(Verdict verdict);

private:
    bool AllowsPeer(const std::string& peer) const;

    bool m_allowed = true;
    bool m_peersRestricted = false;
    std::vector<tarvex::platform::Ipv4Range> m_peers;
    std::vector<std::string> m_protectedImages;
    uint32_t m_lowestThreshold = 0;
    bool m_settingTooLong = false;
};

// What a spared process's report entry says after "failed to kill: ".
constexpr const char kSparedByPolicyText[] = "spared by the server's kill policy";
