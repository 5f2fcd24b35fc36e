// Real processes measured and terminated. Every test here first makes sure that it can hit nothing
// but the processes it started (see TerminationIsIsolated).
#include "ChildProcess.h"
#include "InMemoryConnection.h"
#include "LoadReport.h"
#include "LoadSession.h"
#include "SessionRegistry.h"
#include "TestPlatform.h"

#include "platform/LastError.h"
#include "platform/ProcessSource.h"
#include "platform/ProcessTermination.h"
#include "platform/ProcessorCount.h"
#include "platform/SystemErrorText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace {

using monitor_test::ChildExit;
using monitor_test::ChildProcess;
using monitor_test::ImageNameFor;
using monitor_test::InMemoryConnection;
using tarvex::platform::GetLastSystemError;
using tarvex::platform::GetSystemErrorText;
using tarvex::platform::KillProcess;
using namespace std::chrono_literals;

// One process of a report. The outcome is all the text after the percentage, such as "working",
// "killed" or "failed to kill: " with the system's message.
struct ReportEntry {
    std::string name;
    int peak;
    std::string outcome;
};

// Splits a report at ';' into entries of the form "name - N% CPU, outcome"; the text "Success"
// stands for no entries. In "a.exe - 30% CPU, working" the dash is found at 5 and the percent sign
// at 10, so the number is the 2 characters from 8 and the outcome starts at 17.
std::vector<ReportEntry> ParseReport(const std::string& text) {
    std::vector<ReportEntry> entries;
    if (text == "Success") {
        return entries;
    }
    size_t start = 0;
    // With <= an empty text, or one ending in ';', still yields an empty entry, which is then
    // reported as a failure instead of passing unnoticed.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        std::string entry =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t dash = entry.find(" - ");
        size_t percent = entry.find("% CPU, ", dash);
        if (dash == std::string::npos || percent == std::string::npos) {
            ADD_FAILURE() << "not a report entry: " << entry;
            break;
        }
        entries.push_back(ReportEntry{entry.substr(0, dash),
                                      std::stoi(entry.substr(dash + 3, percent - dash - 3)),
                                      entry.substr(percent + 7)});
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return entries;
}

class CreateTimeFinder final : public tarvex::platform::ProcessVisitor {
public:
    explicit CreateTimeFinder(uint32_t id) : m_id(id) {}
    void Visit(const tarvex::platform::ProcessSnapshotEntry& entry) override {
        if (entry.processId == m_id && entry.hasName) {
            m_createTime = entry.createTime;
        }
    }
    uint32_t m_id;
    // Stays empty when the id is not in the snapshot, which keeps that case apart from a creation
    // time of 0.
    std::optional<int64_t> m_createTime;
};

// Gives no value both when the snapshot fails and when no named process has the id.
std::optional<int64_t> CreateTimeOf(uint32_t id) {
    auto source = tarvex::platform::MakeSystemProcessSource();
    CreateTimeFinder finder(id);
    if (!source->Bind() || !source->VisitSnapshot(finder)) {
        return std::nullopt;
    }
    return finder.m_createTime;
}

class RealProcesses : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // A fatal failure in SetUp keeps the test body from running, so nothing is terminated
        // unless the isolation check has passed. It therefore has to stay in front.
        ASSERT_TRUE(monitor_test::TerminationIsIsolated(why)) << why;
        // The copies have names of their own, by which a report tells the burner from the sleeper
        // and from the test program.
        m_burnerProgram = monitor_test::CopyOfThisProgram("tvx_burner");
        m_sleeperProgram = monitor_test::CopyOfThisProgram("tvx_sleeper");
        ASSERT_FALSE(m_burnerProgram.empty());
        ASSERT_FALSE(m_sleeperProgram.empty());
    }

    // A fifth of one processor's share of the machine: the burner reaches it even on a shared
    // machine, idle processes do not.
    static uint32_t Threshold() {
        // With 4 processors this is 100 / 4 / 5 = 5. With 64 the integer divisions give 0, and a
        // threshold of 0 would count idle processes too, hence the minimum of 1.
        return std::max(1u, 100 / tarvex::platform::GetProcessorCount() / 5);
    }

    // One whole session over the machine's processes, as a client sees it; the report text.
    static std::string RunSession(uint32_t threshold, uint32_t killFlag) {
        CSessionRegistry registry;
        auto connection = InMemoryConnection::Create();
        {
            // The session is started and added under one hold of the registry lock. The scope
            // gives the lock back before the request is sent and the long wait begins.
            auto held = registry.Lock();
            auto session = std::make_unique<CLoadSession>(
                registry, tarvex::platform::MakeSystemProcessSource());
            if (!session->Start(connection->Transport())) {
                ADD_FAILURE() << "the session did not start";
                return std::string();
            }
            registry.Add(held, std::move(session));
        }
        std::string request;
        // The request is two 32-bit words, low byte first, whatever the byte order of the machine.
        // Threshold 20 with the kill flag set becomes 14 00 00 00 01 00 00 00.
        for (uint32_t word : {threshold, killFlag}) {
            for (int shift = 0; shift < 32; shift += 8) {
                request += static_cast<char>((word >> shift) & 0xFF);
            }
        }
        connection->PeerSend(request);
        EXPECT_TRUE(connection->WaitForRelease(60s));
        registry.StopAll();
        std::string reply = connection->Sent();
        if (reply.size() < 4) {
            ADD_FAILURE() << "no reply";
            return std::string();
        }
        uint32_t length = 0;
        // Reads the length prefix from its highest byte down, so 2C 01 00 00 gives 300. The cast
        // to unsigned char keeps bytes above 0x7F from being sign-extended.
        for (int i = 3; i >= 0; --i) {
            length = length << 8 | static_cast<unsigned char>(reply[i]);
        }
        EXPECT_EQ(length, reply.size() - 4);
        return reply.substr(4);
    }

    std::string m_burnerProgram;
    std::string m_sleeperProgram;
};

TEST_F(RealProcesses, BusyChildIsReportedNearItsShareSleepingOneIsNot) {
    // Four seconds of burning outlast the 300 ms of start-up and the three one-second intervals,
    // so the burner is still busy in the last one.
    auto burner = ChildProcess::Start(m_burnerProgram, {"burn", "4"});
    auto sleeper = ChildProcess::Start(m_sleeperProgram, {"sleep", "30"});
    ASSERT_TRUE(burner.IsValid() && sleeper.IsValid());
    std::this_thread::sleep_for(300ms);
    std::string report = RunSession(Threshold(), 0);
    // The burner exits with its share of one processor over its life, which the session's three
    // intervals cover for the most part.
    ChildExit exit;
    ASSERT_TRUE(burner.Wait(30s, exit));
    uint32_t processors = tarvex::platform::GetProcessorCount();
    // The exit code is a percentage of one processor, while the report gives percentages of the
    // whole machine. An exit code of 96 on 4 processors makes 24, and the peak must then lie
    // between 19 and 27.
    double trueShare = static_cast<double>(exit.code) / processors;
    std::vector<ReportEntry> entries = ParseReport(report);
    auto burnerEntries = std::count_if(entries.begin(), entries.end(), [](const ReportEntry& e) {
        return e.name == ImageNameFor("tvx_burner");
    });
    // This also guards the search below, whose result is dereferenced without a check.
    ASSERT_EQ(burnerEntries, 1) << report;
    const ReportEntry& entry =
        *std::find_if(entries.begin(), entries.end(),
                      [](const ReportEntry& e) { return e.name == ImageNameFor("tvx_burner"); });
    EXPECT_EQ(entry.outcome, "working");
    // The peak is the highest of three one-second loads: near the burner's share over its life,
    // and never much above one whole processor's share.
    EXPECT_GE(entry.peak, trueShare - 5) << report;
    EXPECT_LE(entry.peak, 100.0 / processors + 2) << report;
    for (const ReportEntry& e : entries) {
        EXPECT_NE(e.name, ImageNameFor("tvx_sleeper")) << report;
    }
    RecordProperty("burner_peak", entry.peak);
    RecordProperty("burner_true_share", std::to_string(trueShare));
}

TEST_F(RealProcesses, KillFlagTerminatesTheBurnerAndNothingElse) {
    auto burner = ChildProcess::Start(m_burnerProgram, {"burn", "30"});
    auto sleeper = ChildProcess::Start(m_sleeperProgram, {"sleep", "30"});
    ASSERT_TRUE(burner.IsValid() && sleeper.IsValid());
    std::this_thread::sleep_for(300ms);
    std::string report = RunSession(Threshold(), 1);
    std::vector<ReportEntry> entries = ParseReport(report);
    // A second entry would mean that another process had reached the threshold and the kill flag
    // had applied to it as well.
    ASSERT_EQ(entries.size(), 1u) << report;
    EXPECT_EQ(entries[0].name, ImageNameFor("tvx_burner"));
    EXPECT_EQ(entries[0].outcome, "killed");
    ChildExit exit;
    // The burner was told to run for 30 seconds, so ending within 10 already points to the kill;
    // the exit status then confirms it.
    ASSERT_TRUE(burner.Wait(10s, exit));
    EXPECT_TRUE(monitor_test::EndedByTermination(exit)) << exit.code << " " << exit.signal;
    EXPECT_TRUE(sleeper.IsRunning());
}

TEST_F(RealProcesses, ProcessThatHasEndedGivesTheSystemsText) {
    auto sleeper = ChildProcess::Start(m_sleeperProgram, {"sleep", "30"});
    ASSERT_TRUE(sleeper.IsValid());
    uint32_t id = sleeper.Id();
    // The creation time has to be read while the child lives, since a snapshot taken after its end
    // can no longer supply it.
    std::optional<int64_t> createTime = CreateTimeOf(id);
    ASSERT_TRUE(createTime);
    sleeper.End();

    // Reset so that the code checked below can only have been set by KillProcess.
    tarvex::platform::SetLastSystemError(0);
    EXPECT_FALSE(KillProcess(id, *createTime));
    EXPECT_EQ(GetLastSystemError(), monitor_test::NoSuchProcessError());

    // In a report, as when the process ended between the samples and the report.
    ProcessLoadTable table;
    const ProcessLoadRecord& record =
        table.FindOrInsert(ProcessLoadKey{id, *createTime, ImageNameFor("tvx_sleeper")});
    // The statistics are filled in by hand, so the record gets into the report without any
    // sampling.
    record.HighSamples = 2;
    record.PeakPercent = 30;
    auto source = tarvex::platform::MakeSystemProcessSource();
    ASSERT_TRUE(source->Bind());
    std::string text = GetSystemErrorText(monitor_test::NoSuchProcessError());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(BuildLoadReport(table, 1, *source),
              ImageNameFor("tvx_sleeper") + " - 30% CPU, failed to kill: " + text);
}

TEST_F(RealProcesses, IdNowHeldByAnotherProcessIsNotTouched) {
    auto sleeper = ChildProcess::Start(m_sleeperProgram, {"sleep", "30"});
    ASSERT_TRUE(sleeper.IsValid());
    std::optional<int64_t> createTime = CreateTimeOf(sleeper.Id());
    ASSERT_TRUE(createTime);
    // The record's process was created at another time than the one now holding the id.
    for (int64_t other : {*createTime - 1, *createTime + 1}) {
        tarvex::platform::SetLastSystemError(0);
        EXPECT_FALSE(KillProcess(sleeper.Id(), other));
        EXPECT_EQ(GetLastSystemError(), monitor_test::NoSuchProcessError());
    }
    // Leaves time for a wrongly sent termination to take effect before the child is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(sleeper.IsRunning());
    // With the right creation time the same call succeeds, so the refusals above were due to the
    // time alone. It also ends the child.
    EXPECT_TRUE(KillProcess(sleeper.Id(), *createTime));
}

TEST_F(RealProcesses, ProtectedProcessesAreRefusedWithAccessDenied) {
    for (uint32_t id : monitor_test::ProtectedProcessIds()) {
        std::optional<int64_t> createTime = CreateTimeOf(id);
        tarvex::platform::SetLastSystemError(0);
        // An id without a creation time in the snapshot is tried with 0. The expected error is
        // still access denied and not "no such process", so the refusal must not depend on a
        // matching time.
        EXPECT_FALSE(KillProcess(id, createTime.value_or(0))) << id;
        EXPECT_EQ(GetLastSystemError(), monitor_test::AccessDeniedError()) << id;
        if (createTime) {
            std::this_thread::sleep_for(100ms);
            // An equal creation time shows that the same process is still there, not a new one
            // under its id.
            EXPECT_EQ(CreateTimeOf(id), createTime) << id << " is still there";
        }
    }
}

} // namespace
