// Shared snapshots: sessions whose samples fall due within the window of one another share one
// snapshot per due time, and each session's loads are what they would be alone. The hub runs on
// a clock of the test's own, and the processes use processor time at constant rates, so that every
// load is exact whichever snapshot a sample gets.
#include "LoadReport.h"
#include "ProcessLoadSampler.h"
#include "SnapshotHub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using tarvex::platform::ProcessSnapshotEntry;
using tarvex::platform::ProcessVisitor;
using namespace std::chrono_literals;

constexpr int64_t kMs = 1'000'000; // the hub's clock counts nanoseconds

// Processes that use processor time at constant rates on two processors; the system time is the
// test's clock. Snapshots listed in failing fail; a snapshot may be held until the test lets it go.
struct ClockedState {
    std::atomic<int64_t> clock{0};
    std::mutex lock;
    std::condition_variable changed;
    std::set<int> failing; // snapshot numbers from 1
    int snapshots = 0;
    bool hold = false;    // the next snapshot waits for release
    bool holding = false; // a snapshot is waiting
    bool released = false;
};

class ClockedSource final : public tarvex::platform::ProcessSource {
public:
    explicit ClockedSource(std::shared_ptr<ClockedState> state) : m_state(std::move(state)) {}
    bool Bind() override { return true; }
    uint32_t ProcessorCount() override { return 2; }
    bool QuerySystemTime(int64_t& now) override {
        m_now = m_state->clock.load() / 100 + 10'000'000; // 100-ns units, never 0
        now = m_now;
        return true;
    }
    bool VisitSnapshot(ProcessVisitor& visitor) override {
        int number;
        {
            std::unique_lock<std::mutex> held(m_state->lock);
            number = ++m_state->snapshots;
            if (m_state->hold) {
                m_state->hold = false;
                m_state->holding = true;
                m_state->changed.notify_all();
                m_state->changed.wait(held, [this] { return m_state->released; });
                m_state->holding = false;
            }
            if (m_state->failing.count(number)) {
                return false;
            }
        }
        // A whole processor, half of one, and nothing: 50%, 25% and 0% of the machine.
        const std::pair<const char*, uint64_t> processes[] = {
            {"burner", static_cast<uint64_t>(m_now)},
            {"half", static_cast<uint64_t>(m_now) / 2},
            {"idle", 0}};
        uint32_t id = 100;
        for (const auto& [name, cpu] : processes) {
            visitor.Visit(ProcessSnapshotEntry{id++, 5, cpu, true, name});
        }
        visitor.Visit(ProcessSnapshotEntry{0, 0, 0, false, {}});
        return true;
    }
    bool Terminate(uint32_t, int64_t) override { return false; }

private:
    std::shared_ptr<ClockedState> m_state;
    int64_t m_now = 0;
};

// One session's samples, driven by the test.
struct SimulatedSession {
    explicit SimulatedSession(tarvex::platform::ProcessSource& source) : sampler(source) {}
    CProcessLoadSampler sampler;
    uint64_t last = 0;
    std::string results; // '1' a sample taken, '0' a sample failed
};

struct SharingCase {
    const char* name;
    std::vector<int64_t> startsUs; // each session's start, in microseconds
    std::set<int> failing;         // snapshot numbers that fail
    int snapshots;                 // snapshots the hub takes in all
    std::vector<std::string> results;
};

class SnapshotSharing : public testing::TestWithParam<SharingCase> {};

TEST_P(SnapshotSharing, OneSnapshotPerDueTimeWithinTheWindowAndLoadsAsAlone) {
    const SharingCase& c = GetParam();
    auto state = std::make_shared<ClockedState>();
    state->failing = c.failing;
    CSnapshotHub hub(std::make_unique<ClockedSource>(state), 5ms,
                     [state] { return state->clock.load(); });
    ASSERT_TRUE(hub.Bind());
    std::vector<std::unique_ptr<SimulatedSession>> sessions;
    struct Due {
        int64_t at;
        size_t session;
    };
    std::vector<Due> dues;
    for (size_t i = 0; i < c.startsUs.size(); ++i) {
        sessions.push_back(std::make_unique<SimulatedSession>(hub.Source()));
        for (int k = 0; k < 4; ++k) {
            dues.push_back({c.startsUs[i] * 1000 + k * 1000 * kMs, i});
        }
    }
    std::stable_sort(dues.begin(), dues.end(),
                     [](const Due& a, const Due& b) { return a.at < b.at; });
    for (const Due& due : dues) {
        state->clock = due.at;
        SimulatedSession& session = *sessions[due.session];
        std::shared_ptr<const SharedSnapshot> snapshot = hub.Take(session.last);
        if (!snapshot) {
            session.results += '0';
            continue;
        }
        EXPECT_GT(snapshot->Sequence(), session.last) << "one snapshot for two samples";
        session.last = snapshot->Sequence();
        session.sampler.ApplySnapshot(*snapshot, 20);
        session.results += '1';
    }
    EXPECT_EQ(hub.SnapshotsTaken(), static_cast<uint64_t>(c.snapshots));
    for (size_t i = 0; i < sessions.size(); ++i) {
        EXPECT_EQ(sessions[i]->results, c.results[i]) << "session " << i;
        // Whatever it shared, each session measured its own intervals exactly.
        int measured =
            static_cast<int>(std::count(c.results[i].begin(), c.results[i].end(), '1')) - 1;
        std::string expected =
            measured >= 2 ? "burner - 50% CPU, working;half - 25% CPU, working" : "Success";
        EXPECT_EQ(BuildLoadReport(sessions[i]->sampler.Table(), 0, hub.Source()), expected)
            << "session " << i;
        for (const ProcessLoadRecord& record : sessions[i]->sampler.Table()) {
            EXPECT_EQ(record.HighSamples, record.ImageName == "idle" ? 0 : measured)
                << record.ImageName << " in session " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotSharing,
    testing::Values(
        SharingCase{"Alone", {0}, {}, 4, {"1111"}},
        SharingCase{"TwoInsideTheWindow", {0, 3000}, {}, 4, {"1111", "1111"}},
        SharingCase{"JustInside", {0, 5000}, {}, 4, {"1111", "1111"}},
        SharingCase{"JustOutside", {0, 5001}, {}, 8, {"1111", "1111"}},
        SharingCase{"WindowCountsFromTheSnapshotNotTheLastToJoin",
                    {0, 3000, 6000},
                    {},
                    8,
                    {"1111", "1111", "1111"}},
        SharingCase{"ManyAtOnce",
                    {0, 0, 1000, 2000, 4999},
                    {},
                    4,
                    {"1111", "1111", "1111", "1111", "1111"}},
        SharingCase{"FarApartNeverShare", {0, 400'000}, {}, 8, {"1111", "1111"}},
        SharingCase{"AFailureIsNotHandedToLaterSessions", {0, 2000}, {2}, 5, {"1011", "1111"}},
        SharingCase{"FailedFirstSampleOnlyPrimesLater", {0, 1000}, {1}, 5, {"0111", "1111"}}),
    [](const testing::TestParamInfo<SharingCase>& info) { return info.param.name; });

TEST(SnapshotHub, NeverTheSameSnapshotForTwoSamplesOfOneSession) {
    auto state = std::make_shared<ClockedState>();
    CSnapshotHub hub(std::make_unique<ClockedSource>(state), 5ms,
                     [state] { return state->clock.load(); });
    ASSERT_TRUE(hub.Bind());
    auto first = hub.Take(0);
    ASSERT_NE(first, nullptr);
    state->clock = 1 * kMs;
    auto second = hub.Take(first->Sequence());
    ASSERT_NE(second, nullptr);
    EXPECT_GT(second->Sequence(), first->Sequence());
    EXPECT_GT(second->SystemTime(), first->SystemTime());
    // Another session, due as well, gets the newer one.
    auto other = hub.Take(0);
    EXPECT_EQ(other, second);
    EXPECT_EQ(hub.SnapshotsTaken(), 2u);
}

TEST(SnapshotHub, AFailedSnapshotFailsEverySessionThatWaitedForIt) {
    auto state = std::make_shared<ClockedState>();
    state->failing = {1};
    state->hold = true;
    CSnapshotHub hub(std::make_unique<ClockedSource>(state), 5ms,
                     [state] { return state->clock.load(); });
    ASSERT_TRUE(hub.Bind());
    std::shared_ptr<const SharedSnapshot> leader = std::make_shared<SharedSnapshot>();
    std::shared_ptr<const SharedSnapshot> waiter = std::make_shared<SharedSnapshot>();
    std::thread first([&] { leader = hub.Take(0); });
    {
        std::unique_lock<std::mutex> held(state->lock);
        state->changed.wait(held, [&] { return state->holding; });
    }
    state->clock = 2 * kMs;
    std::thread second([&] { waiter = hub.Take(0); });
    // The second session waits for the snapshot under way instead of taking its own.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (hub.Waiters() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(hub.Waiters(), 1u);
    {
        std::lock_guard<std::mutex> held(state->lock);
        state->released = true;
    }
    state->changed.notify_all();
    first.join();
    second.join();
    EXPECT_EQ(leader, nullptr);
    EXPECT_EQ(waiter, nullptr);
    EXPECT_EQ(hub.SnapshotsTaken(), 1u);
    // The failure is not kept: a session due now, inside the window, gets a new snapshot.
    state->clock = 3 * kMs;
    auto next = hub.Take(0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->Sequence(), 2u);
}

} // namespace
