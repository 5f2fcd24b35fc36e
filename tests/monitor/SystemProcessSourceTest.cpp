#include "ChildProcess.h"
#include "TestPlatform.h"

#include "platform/ProcessSource.h"
#include "platform/ProcessorCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

namespace {

using tarvex::platform::MakeSystemProcessSource;
using tarvex::platform::ProcessSnapshotEntry;
using tarvex::platform::ProcessSource;

struct Seen {
    int64_t createTime;
    uint64_t cpuTime;
    std::string name;
};

class Collector final : public tarvex::platform::ProcessVisitor {
public:
    void Visit(const ProcessSnapshotEntry& entry) override {
        if (entry.hasName) {
            m_seen[entry.processId] =
                Seen{entry.createTime, entry.cpuTime, std::string(entry.imageName)};
        }
        ++m_entries;
    }
    std::map<uint32_t, Seen> m_seen;
    int m_entries = 0;
};

std::map<uint32_t, Seen> Snapshot(ProcessSource& source) {
    Collector collector;
    EXPECT_TRUE(source.VisitSnapshot(collector));
    return collector.m_seen;
}

class SystemProcessSource : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_source->Bind()); }
    std::unique_ptr<ProcessSource> m_source = MakeSystemProcessSource();
};

TEST_F(SystemProcessSource, CountsTheProcessorsOfTheMachine) {
    EXPECT_GE(m_source->ProcessorCount(), 1u);
    EXPECT_EQ(m_source->ProcessorCount(), tarvex::platform::GetProcessorCount());
}

TEST_F(SystemProcessSource, SystemTimeAdvancesInHundredNanosecondUnits) {
    using Clock = std::chrono::steady_clock;
    auto micros = [](Clock::duration d) {
        return static_cast<double>(
            std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    };
    int64_t before = 0;
    int64_t after = 0;
    // Wall stamps around each query bound the interval from both sides however long the thread
    // waits for a processor; only the clock's own tick (coarse under Wine) needs a slack.
    auto firstStart = Clock::now();
    ASSERT_TRUE(m_source->QuerySystemTime(before));
    auto firstEnd = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto secondStart = Clock::now();
    ASSERT_TRUE(m_source->QuerySystemTime(after));
    auto secondEnd = Clock::now();
    EXPECT_GT(before, 0);
    const double tick = 200'000.0; // 20 ms in 100-ns units
    const double elapsed = static_cast<double>(after - before);
    EXPECT_GE(elapsed, micros(secondStart - firstEnd) * 10 - tick);
    EXPECT_LE(elapsed, micros(secondEnd - firstStart) * 10 + tick);
}

TEST_F(SystemProcessSource, SnapshotShowsThisProcessUnderItsImageName) {
    auto seen = Snapshot(*m_source);
    // A process run alone may not have used one clock tick yet: work until it has (at most 5 s),
    // so that a time of 0 means the source lost it, not that there was none.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen.count(monitor_test::OwnProcessId()) &&
           seen[monitor_test::OwnProcessId()].cpuTime == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        auto spin = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        while (std::chrono::steady_clock::now() < spin) {
        }
        seen = Snapshot(*m_source);
    }
    auto self = seen.find(monitor_test::OwnProcessId());
    ASSERT_NE(self, seen.end());
    EXPECT_EQ(self->second.name, monitor_test::ImageNameFor("monitor_tests"));
    EXPECT_GT(self->second.cpuTime, 0u);
    // The same process keeps its creation time from snapshot to snapshot.
    auto again = Snapshot(*m_source);
    EXPECT_EQ(again.at(monitor_test::OwnProcessId()).createTime, self->second.createTime);
}

TEST_F(SystemProcessSource, BusyChildGainsProcessorTimeASleepingOneDoesNot) {
    auto burner = monitor_test::ChildProcess::Start(monitor_test::ThisProgram(), {"burn", "20"});
    auto sleeper = monitor_test::ChildProcess::Start(monitor_test::ThisProgram(), {"sleep", "20"});
    ASSERT_TRUE(burner.IsValid());
    ASSERT_TRUE(sleeper.IsValid());
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // past their start-up
    // Over one second the burner runs for a good part of it, never for more than the second and
    // one clock tick; the sleeper hardly runs. On a shared machine one second may give the burner
    // little of a processor, so up to five seconds are looked at, each on its own: a source that
    // read the time in too small a unit stays short in all of them.
    uint64_t burned = 0;
    for (int second = 0; second < 5 && burned < 2'000'000u; ++second) {
        auto first = Snapshot(*m_source);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        auto next = Snapshot(*m_source);
        ASSERT_TRUE(first.count(burner.Id()) && next.count(burner.Id()));
        ASSERT_TRUE(first.count(sleeper.Id()) && next.count(sleeper.Id()));

        // A child is created after this process, and its creation time does not change.
        EXPECT_GT(first[burner.Id()].createTime, first[monitor_test::OwnProcessId()].createTime);
        EXPECT_EQ(first[burner.Id()].createTime, next[burner.Id()].createTime);
        burned = next[burner.Id()].cpuTime - first[burner.Id()].cpuTime;
        EXPECT_LE(burned, 12'000'000u);
        EXPECT_LE(next[sleeper.Id()].cpuTime - first[sleeper.Id()].cpuTime, 200'000u);
    }
    EXPECT_GE(burned, 2'000'000u);
}

} // namespace
