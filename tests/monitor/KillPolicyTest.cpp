// The kill policy (which kill requests are served, which images are never ended) and the audit
// lines a report writes, against an in-memory process table.
#include "FakeProcessSource.h"
#include "KillAudit.h"
#include "KillPolicy.h"
#include "LoadReport.h"
#include "TestPlatform.h"

#include "platform/ProfileFile.h"
#include "platform/SystemErrorText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Verdict = CKillPolicy::Verdict;

// peers is a std::string, unlike images, because one case builds its list from 259 repeated
// characters. lowest is signed so that a negative setting can be tried.
struct JudgeCase {
    const char* name;
    int32_t allow;
    std::string peers;
    const char* images;
    int32_t lowest;
    const char* peer;
    uint32_t threshold;
    Verdict verdict;
};

class KillPolicyJudge : public testing::TestWithParam<JudgeCase> {};

TEST_P(KillPolicyJudge, JudgesTheRequest) {
    const JudgeCase& c = GetParam();
    CKillPolicy policy = CKillPolicy::FromValues(c.allow, c.peers, c.images, c.lowest);
    EXPECT_EQ(policy.Judge(c.peer, c.threshold), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KillPolicyJudge,
    testing::Values(
        JudgeCase{"DefaultsServeEveryone", 1, "", "", 0, "", 0, Verdict::Serve},
        JudgeCase{"Disabled", 0, "", "", 0, "127.0.0.1", 50, Verdict::Disabled},
        JudgeCase{"AnyNonZeroAllows", -1, "", "", 0, "127.0.0.1", 50, Verdict::Serve},
        JudgeCase{"ListedPeer", 1, "127.0.0.2", "", 0, "127.0.0.2", 50, Verdict::Serve},
        JudgeCase{"UnlistedPeer", 1, "127.0.0.2", "", 0, "127.0.0.1", 50, Verdict::PeerNotAllowed},
        JudgeCase{"UnknownPeerWithList", 1, "127.0.0.2", "", 0, "", 50, Verdict::PeerNotAllowed},
        JudgeCase{"UnknownPeerWithoutList", 1, "", "", 0, "", 50, Verdict::Serve},
        JudgeCase{"InRange", 1, "10.1.0.0/16, 192.168.0.9", "", 0, "10.1.200.3", 50,
                  Verdict::Serve},
        JudgeCase{"OutsideRange", 1, "10.1.0.0/16 192.168.0.9", "", 0, "10.2.0.1", 50,
                  Verdict::PeerNotAllowed},
        JudgeCase{"SecondEntryAfterTab", 1, "10.1.0.0/16\t192.168.0.9", "", 0, "192.168.0.9", 50,
                  Verdict::Serve},
        JudgeCase{"TyposStillRestrict", 1, "127.0.0.256, localhost, 10.0.0.0/33", "", 0,
                  "127.0.0.1", 50, Verdict::PeerNotAllowed},
        JudgeCase{"NotAnAddressNeverMatches", 1, "0.0.0.0/0", "", 0, "::1", 50,
                  Verdict::PeerNotAllowed},
        JudgeCase{"AtLowestThreshold", 1, "", "", 30, "127.0.0.1", 30, Verdict::Serve},
        JudgeCase{"BelowLowestThreshold", 1, "", "", 30, "127.0.0.1", 29, Verdict::BelowThreshold},
        JudgeCase{"NegativeLowestIsZero", 1, "", "", -5, "127.0.0.1", 0, Verdict::Serve},
        JudgeCase{"DisabledComesFirst", 0, "127.0.0.2", "", 90, "127.0.0.1", 0, Verdict::Disabled},
        JudgeCase{"CutPeerListRefusesAll", 1, std::string(259, '1'), "", 0, "1.1.1.1", 50,
                  Verdict::SettingTooLong}),
    [](const testing::TestParamInfo<JudgeCase>& info) { return info.param.name; });

TEST(KillPolicyImages, ProtectedNamesMatchWithoutRegardToCase) {
    // Only commas separate the names, so My Tool.exe keeps its inner space while the spaces around
    // a name are dropped. The empty item between the two commas protects nothing.
    CKillPolicy policy = CKillPolicy::FromValues(1, "", " sshd , My Tool.exe,,init ", 0);
    EXPECT_TRUE(policy.Protects("sshd"));
    EXPECT_TRUE(policy.Protects("SSHD"));
    EXPECT_TRUE(policy.Protects("my tool.exe"));
    EXPECT_TRUE(policy.Protects("init"));
    EXPECT_FALSE(policy.Protects("sshd2"));
    EXPECT_FALSE(policy.Protects("My"));
    EXPECT_FALSE(policy.Protects(""));
    // An overlong image list is reported by Judge: the whole request is refused, even though its
    // peer and threshold would pass.
    EXPECT_EQ(CKillPolicy::FromValues(1, "", std::string(259, 'a'), 0).Judge("", 0),
              Verdict::SettingTooLong);
}

TEST(KillPolicyFile, ReadsTheGeneralSectionAndDefaultsWhenMissing) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("tarvex-policy-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "TarvexServer.ini").string();
    // A file left by an earlier run that stopped before remove_all would spoil the check of the
    // missing file.
    std::filesystem::remove(file);
    CKillPolicy missing = CKillPolicy::Read(file, "General");
    EXPECT_EQ(missing.Judge("", 0), Verdict::Serve) << "no file keeps today's behaviour";

    using tarvex::platform::WriteProfileString;
    // This key is no part of the policy, and the next one is spelled in other letter case than the
    // setting's name in the audit texts. The verdicts below show that neither disturbs the
    // reading.
    ASSERT_TRUE(WriteProfileString(file, "General", "Transport DLL path", "x"));
    ASSERT_TRUE(WriteProfileString(file, "General", "kill REQUEST peers", "127.0.0.2"));
    ASSERT_TRUE(WriteProfileString(file, "General", "Lowest kill threshold", "40"));
    ASSERT_TRUE(WriteProfileString(file, "General", "Never killed images", "sshd"));
    CKillPolicy policy = CKillPolicy::Read(file, "General");
    EXPECT_EQ(policy.Judge("127.0.0.2", 40), Verdict::Serve);
    EXPECT_EQ(policy.Judge("127.0.0.2", 39), Verdict::BelowThreshold);
    EXPECT_EQ(policy.Judge("127.0.0.1", 40), Verdict::PeerNotAllowed);
    EXPECT_TRUE(policy.Protects("sshd"));

    // Anything but a number where the switch stands turns kills off: a typo never widens them.
    ASSERT_TRUE(WriteProfileString(file, "General", "Allow kill requests", "yes"));
    EXPECT_EQ(CKillPolicy::Read(file, "General").Judge("127.0.0.2", 40), Verdict::Disabled);
    std::filesystem::remove_all(dir);
}

TEST(KillAuditText, ControlCharactersCannotForgeLogLines) {
    EXPECT_EQ(AuditSafeText("plain name.exe"), "plain name.exe");
    // The line feed, 0x0A, becomes four visible characters, so the name stays inside its own log
    // line and cannot start one that looks genuine.
    EXPECT_EQ(AuditSafeText("a\nTerminated process 1"), "a\\x0ATerminated process 1");
    // The length 6 is needed because the text holds a zero byte, at which a string built from the
    // pointer alone would end after x. The backslash is escaped too, so that a name containing the
    // characters \x0A cannot be mistaken for an escaped line feed.
    EXPECT_EQ(AuditSafeText(std::string("x\0y\\z\x7f", 6)), "x\\x00y\\x5Cz\\x7F");
    EXPECT_EQ(AuditPeerText(""), "an unknown peer");
    EXPECT_EQ(AuditPeerText("10.0.0.1"), "10.0.0.1");
}

// An audit log that keeps its lines.
class RecordingAudit final : public KillAuditLog {
public:
    // The kind goes into the stored line as I, W or E, so one string comparison checks kind and
    // text together. A kind other than Terminated and Refused is tagged E.
    void Write(Kind kind, const std::string& text) override {
        std::lock_guard<std::mutex> guard(m_lock);
        const char* tag = kind == Kind::Terminated ? "I " : kind == Kind::Refused ? "W " : "E ";
        m_lines.push_back(tag + text);
    }
    // Returns a copy made under the lock, so the result stays valid while further lines are
    // written.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// A report under a policy: what it says, what it ended, and what it logged. The table holds
// a.exe (id 10, 95%), guard.exe (id 20, 70%), gone.exe (id 30, 60%, its termination fails) and
// quiet.exe (one high interval, not reported).
struct ReportCase {
    const char* name;
    int32_t allow;
    const char* peers;
    const char* images;
    int32_t lowest;
    const char* peer;
    uint32_t threshold;
    uint32_t killFlag;
    const char* report; // "%s" stands for the system's text of the failed termination
    // Ids whose termination succeeded, in report order. Process 30 never belongs here, as the test
    // makes its termination fail.
    std::vector<uint32_t> ended;
    std::vector<std::string> audit; // "%s" as above, without its line break
};

class KillPolicyReport : public testing::TestWithParam<ReportCase> {};

// Replaces the first %s only and returns a pattern without one unchanged. The inserted text is not
// searched again, so a percent sign in it stays as it is.
std::string Fill(const std::string& pattern, const std::string& text) {
    std::string result = pattern;
    size_t at = result.find("%s");
    if (at != std::string::npos) {
        result.replace(at, 2, text);
    }
    return result;
}

TEST_P(KillPolicyReport, ServesLogsAndSpares) {
    const ReportCase& c = GetParam();
    ProcessLoadTable table;
    struct Row {
        uint32_t id;
        const char* name;
        int32_t high;
        uint32_t peak;
    };
    // The ids decide the order of the report: guard.exe (20) comes before gone.exe (30), though
    // the names sort the other way round. quiet.exe has the highest peak, 99%, but its single high
    // interval keeps it out, so the peak alone does not get a process reported.
    for (Row row : {Row{10, "a.exe", 3, 95}, Row{20, "guard.exe", 2, 70},
                    Row{30, "gone.exe", 2, 60}, Row{40, "quiet.exe", 1, 99}}) {
        // The creation time is derived from the id, 101 for process 10, so each row has its own
        // key. The reference is const, but the two measurements can still be set through it.
        const ProcessLoadRecord& record = table.FindOrInsert({row.id, row.id * 10 + 1, row.name});
        record.HighSamples = row.high;
        record.PeakPercent = row.peak;
    }
    auto processes = std::make_shared<monitor_test::FakeProcessTable>();
    uint32_t code = monitor_test::NoSuchProcessError();
    processes->FailTermination(30, code);
    std::string text = tarvex::platform::GetSystemErrorText(code);
    // The system's text can end in a line break, as on Windows. The report carries it unchanged,
    // while an audit entry has to stay on one line, so the expected audit lines use the stripped
    // copy.
    std::string bare = text;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) {
        bare.pop_back();
    }
    auto source = processes->MakeSource();
    RecordingAudit audit;
    KillRequestContext kill{c.peer, c.threshold,
                            CKillPolicy::FromValues(c.allow, c.peers, c.images, c.lowest), &audit};

    EXPECT_EQ(BuildLoadReport(table, c.killFlag, *source, &kill), Fill(c.report, text));
    std::vector<uint32_t> ended;
    for (const auto& termination : processes->Terminations()) {
        ended.push_back(termination.id);
    }
    ended.erase(std::remove(ended.begin(), ended.end(), 30u), ended.end()); // it failed
    EXPECT_EQ(ended, c.ended);
    std::vector<std::string> expected;
    for (const std::string& line : c.audit) {
        expected.push_back(Fill(line, bare));
    }
    EXPECT_EQ(audit.Lines(), expected);
}

// The outcome when nothing is refused: the failure at gone.exe is reported in its place and the
// other two are still killed.
const char* const kAllKilled =
    "a.exe - 95% CPU, killed;guard.exe - 70% CPU, killed;gone.exe - 60% CPU, failed to kill: %s";
// The outcome when the whole request is refused, and also when no kill was asked for. The report
// does not tell the two apart; the audit log does.
const char* const kAllWorking =
    "a.exe - 95% CPU, working;guard.exe - 70% CPU, working;gone.exe - 60% CPU, working";

// A request refused as a whole logs one line for itself and one for each reported process, 1 + 3 =
// 4 lines, and its entries read "working". A protected image is a refusal of that process alone:
// its entry reads "failed to kill" with the policy as the reason, and no line for the request is
// written. Flag 0 logs nothing, even under a policy that forbids kills. The threshold is judged
// and quoted but does not filter entries: with 100 the report still lists a.exe at 95%.
INSTANTIATE_TEST_SUITE_P(
    Cases, KillPolicyReport,
    testing::Values(
        ReportCase{
            "ReportOnlyIsNeverLogged", 0, "1.2.3.4", "", 0, "127.0.0.1", 5, 0, kAllWorking, {}, {}},
        ReportCase{"DefaultPolicyKillsAndLogsEach",
                   1,
                   "",
                   "",
                   0,
                   "127.0.0.1",
                   5,
                   1,
                   kAllKilled,
                   {10, 20},
                   {"I Terminated process 10 (a.exe, peak load 95%) at the request of 127.0.0.1",
                    "I Terminated process 20 (guard.exe, peak load 70%) at the request of "
                    "127.0.0.1",
                    "E Failed to terminate process 30 (gone.exe, peak load 60%) for 127.0.0.1: "
                    "%s"}},
        ReportCase{"UnknownPeerIsNamedSo",
                   1,
                   "",
                   "guard.exe,gone.exe,a.exe",
                   0,
                   "",
                   5,
                   1,
                   "a.exe - 95% CPU, failed to kill: spared by the server's kill policy;"
                   "guard.exe - 70% CPU, failed to kill: spared by the server's kill policy;"
                   "gone.exe - 60% CPU, failed to kill: spared by the server's kill policy",
                   {},
                   {"W Refused to terminate process 10 (a.exe, peak load 95%) for an unknown "
                    "peer: the image is among the \"Never killed images\"",
                    "W Refused to terminate process 20 (guard.exe, peak load 70%) for an unknown "
                    "peer: the image is among the \"Never killed images\"",
                    "W Refused to terminate process 30 (gone.exe, peak load 60%) for an unknown "
                    "peer: the image is among the \"Never killed images\""}},
        ReportCase{"ProtectedImageIsSparedOthersKilled",
                   1,
                   "127.0.0.0/8",
                   "GUARD.EXE",
                   10,
                   "127.0.0.3",
                   10,
                   1,
                   "a.exe - 95% CPU, killed;guard.exe - 70% CPU, failed to kill: spared by the "
                   "server's kill policy;gone.exe - 60% CPU, failed to kill: %s",
                   {10},
                   {"I Terminated process 10 (a.exe, peak load 95%) at the request of 127.0.0.3",
                    "W Refused to terminate process 20 (guard.exe, peak load 70%) for 127.0.0.3: "
                    "the image is among the \"Never killed images\"",
                    "E Failed to terminate process 30 (gone.exe, peak load 60%) for 127.0.0.3: "
                    "%s"}},
        ReportCase{"PeerNotAllowedGetsItsReport",
                   1,
                   "127.0.0.2",
                   "",
                   0,
                   "127.0.0.1",
                   0,
                   0xFFFFFFFFu,
                   kAllWorking,
                   {},
                   {"W Refused a kill request from 127.0.0.1 (threshold 0%), served as a report "
                    "only: the peer is not among the \"Kill request peers\"",
                    "W Refused to terminate process 10 (a.exe, peak load 95%) for 127.0.0.1: the "
                    "peer is not among the \"Kill request peers\"",
                    "W Refused to terminate process 20 (guard.exe, peak load 70%) for 127.0.0.1: "
                    "the peer is not among the \"Kill request peers\"",
                    "W Refused to terminate process 30 (gone.exe, peak load 60%) for 127.0.0.1: "
                    "the peer is not among the \"Kill request peers\""}},
        ReportCase{"RefusalWithNothingReportedIsStillLogged",
                   0,
                   "",
                   "",
                   0,
                   "127.0.0.1",
                   100,
                   1,
                   kAllWorking,
                   {},
                   {"W Refused a kill request from 127.0.0.1 (threshold 100%), served as a "
                    "report only: kill requests are not allowed (\"Allow kill requests\" is 0)",
                    "W Refused to terminate process 10 (a.exe, peak load 95%) for 127.0.0.1: kill "
                    "requests are not allowed (\"Allow kill requests\" is 0)",
                    "W Refused to terminate process 20 (guard.exe, peak load 70%) for 127.0.0.1: "
                    "kill requests are not allowed (\"Allow kill requests\" is 0)",
                    "W Refused to terminate process 30 (gone.exe, peak load 60%) for 127.0.0.1: "
                    "kill requests are not allowed (\"Allow kill requests\" is 0)"}},
        ReportCase{"BelowLowestThreshold",
                   1,
                   "",
                   "",
                   50,
                   "127.0.0.1",
                   49,
                   1,
                   kAllWorking,
                   {},
                   {"W Refused a kill request from 127.0.0.1 (threshold 49%), served as a report "
                    "only: the threshold is below the \"Lowest kill threshold\"",
                    "W Refused to terminate process 10 (a.exe, peak load 95%) for 127.0.0.1: the "
                    "threshold is below the \"Lowest kill threshold\"",
                    "W Refused to terminate process 20 (guard.exe, peak load 70%) for 127.0.0.1: "
                    "the threshold is below the \"Lowest kill threshold\"",
                    "W Refused to terminate process 30 (gone.exe, peak load 60%) for 127.0.0.1: "
                    "the threshold is below the \"Lowest kill threshold\""}}),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

// With no processes only the line for the request itself remains, so a refusal leaves a trace even
// when there is nothing to end. The reply is the usual "Success" of an empty table and does not
// mention the refusal.
TEST(KillPolicyReportEmpty, RefusedRequestWithoutEntriesIsLoggedOnce) {
    ProcessLoadTable table;
    auto processes = std::make_shared<monitor_test::FakeProcessTable>();
    auto source = processes->MakeSource();
    RecordingAudit audit;
    KillRequestContext kill{"10.9.8.7", 0, CKillPolicy::FromValues(0, "", "", 0), &audit};
    EXPECT_EQ(BuildLoadReport(table, 1, *source, &kill), "Success");
    // ASSERT rather than EXPECT: without a line the next statement would index an empty vector.
    ASSERT_EQ(audit.Lines().size(), 1u);
    // rfind with position 0 can match only at the start, so this compares the beginning of the
    // line and leaves the wording of the reason open.
    EXPECT_EQ(audit.Lines()[0].rfind("W Refused a kill request from 10.9.8.7 (threshold 0%)", 0),
              0u);
}

} // namespace
