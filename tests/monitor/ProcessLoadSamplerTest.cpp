/*
 * Drives CProcessLoadSampler with a scripted process table, so that the test chooses the clock,
 * the CPU times, the processor count and the failures. A test pushes frames, samples once per
 * frame, then reads the sampler's table and its previous system time. The first successful sample
 * only sets baselines; later ones derive a load from the growth of CPU time against the growth of
 * the clock. Records are looked up by id and creation time together, because an id can occur more
 * than once.
 */
#include "FakeProcessSource.h"
#include "ProcessLoadSampler.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using monitor_test::FakeFrame;
using monitor_test::FakeProcess;
using monitor_test::FakeProcessTable;
using monitor_test::FrameAt;

constexpr int64_t kSecond = 10'000'000; // 100-ns units
constexpr int64_t kStart = 1'000 * kSecond;

class SamplerTest : public testing::Test {
protected:
    // The declaration order matters: the source is made from the table and the sampler from the
    // source, and destruction runs in reverse, so the sampler goes before the source it was given.
    std::shared_ptr<FakeProcessTable> m_table = std::make_shared<FakeProcessTable>();
    std::unique_ptr<tarvex::platform::ProcessSource> m_source = m_table->MakeSource();
    CProcessLoadSampler m_sampler{*m_source};

    const ProcessLoadRecord* Find(uint32_t id, int64_t createTime) const {
        for (const ProcessLoadRecord& record : m_sampler.Table()) {
            if (record.ProcessId == id && record.CreateTime == createTime) {
                return &record;
            }
        }
        return nullptr;
    }

    // Samples once per queued frame and returns how many samples were taken.
    int SampleAll(uint32_t threshold, int count) {
        int taken = 0;
        for (int i = 0; i < count; ++i) {
            // A failed sample does not end the loop, so a result below count shows how many
            // samples failed.
            taken += m_sampler.SampleLoad(threshold) ? 1 : 0;
        }
        return taken;
    }
};

// The busy process already has 900 seconds of CPU time, yet no load is derived from it, because
// there is no earlier reading to subtract. Threshold 0 would count even a load of 0, so
// HighSamples staying 0 shows that none was computed.
TEST_F(SamplerTest, FirstSampleOnlyFillsTheTable) {
    m_table->Push(FrameAt(kStart, {{4, 10, 900 * kSecond, "busy.exe"}, {5, 11, 0, "idle.exe"}}));
    ASSERT_TRUE(m_sampler.SampleLoad(0));
    EXPECT_EQ(m_sampler.PrevSystemTime(), static_cast<uint64_t>(kStart));
    ASSERT_EQ(m_sampler.Table().size(), 2u);
    const ProcessLoadRecord* busy = Find(4, 10);
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->ImageName, "busy.exe");
    EXPECT_EQ(busy->LastCpuTime, static_cast<uint64_t>(900 * kSecond));
    EXPECT_EQ(busy->HighSamples, 0);
    EXPECT_EQ(busy->PeakPercent, 0u);
}

struct LoadCase {
    uint32_t processors;
    int64_t interval;
    uint64_t cpuUsed;
    uint32_t expected;
};

class SamplerLoad : public SamplerTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(SamplerLoad, ShareOfTheWholeMachineRoundedHalfUp) {
    const LoadCase& c = GetParam();
    m_table->SetProcessors(c.processors);
    // A base other than zero makes sure that the load comes from the difference of two readings
    // and not from the total.
    uint64_t before = 3 * kSecond;
    m_table->Push(FrameAt(kStart, {{8, 1, before, "p.exe"}}));
    m_table->Push(FrameAt(kStart + c.interval, {{8, 1, before + c.cpuUsed, "p.exe"}}));
    ASSERT_EQ(SampleAll(0, 2), 2);
    const ProcessLoadRecord* record = Find(8, 1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->HighSamples, 1);
    EXPECT_EQ(record->PeakPercent, c.expected);
    EXPECT_EQ(ComputeLoadPercent(static_cast<int64_t>(c.cpuUsed), c.interval, c.processors),
              c.expected);
}

// The expected value is 100 * cpuUsed / (interval * processors) + 0.5, cut to a whole number. With
// two processors 9,899,999 of 20,000,000 units is 49.499995, which gives 49; 1 unit of 3 is 33.3,
// which gives 33.
INSTANTIATE_TEST_SUITE_P(
    Loads, SamplerLoad,
    testing::Values(LoadCase{1, kSecond, 4'950'000, 50}, // 49.5 + 0.5 = 50.0
                    LoadCase{1, kSecond, 4'949'999, 49}, // 49.49999 + 0.5 below 50
                    LoadCase{2, kSecond, kSecond, 50},   // one of two processors busy
                    LoadCase{2, kSecond, 9'899'999, 49},
                    LoadCase{1, kSecond, 25 * kSecond / 10, 250}, // no upper bound
                    LoadCase{4, 2 * kSecond, 0, 0}, LoadCase{1, 3, 1, 33}));

// Four samples make three intervals. The sleeper's load of 0 still counts because a load equal to
// the threshold is high enough; the worker gains 2,500,000 units in each 10,000,000, which is 25
// percent.
TEST_F(SamplerTest, ThresholdZeroCountsEveryNamedProcessInEveryInterval) {
    for (int i = 0; i < 4; ++i) {
        m_table->Push(FrameAt(kStart + i * kSecond,
                              {{0, 0, static_cast<uint64_t>(i) * kSecond, "", false},
                               {4, 1, 0, "sleeper.exe"},
                               {6, 1, static_cast<uint64_t>(i) * kSecond / 4, "worker.exe"}}));
    }
    ASSERT_EQ(SampleAll(0, 4), 4);
    // The idle entry has no name and never gets a record, however busy.
    EXPECT_EQ(m_sampler.Table().size(), 2u);
    EXPECT_EQ(Find(0, 0), nullptr);
    EXPECT_EQ(Find(4, 1)->HighSamples, 3);
    EXPECT_EQ(Find(4, 1)->PeakPercent, 0u);
    EXPECT_EQ(Find(6, 1)->HighSamples, 3);
    EXPECT_EQ(Find(6, 1)->PeakPercent, 25u);
}

TEST_F(SamplerTest, PeakIsTheHighestLoadAmongTheCountedIntervals) {
    // Loads of 30, 70 and 50 over three intervals; threshold 50 counts the last two.
    const uint64_t cpu[] = {0, 3'000'000, 10'000'000, 15'000'000};
    for (int i = 0; i < 4; ++i) {
        m_table->Push(FrameAt(kStart + i * kSecond, {{12, 5, cpu[i], "p.exe"}}));
    }
    // The last load is 15,000,000 - 10,000,000 over 10,000,000, exactly the threshold of 50, and
    // it must count. The first, 30, must not.
    ASSERT_EQ(SampleAll(50, 4), 4);
    EXPECT_EQ(Find(12, 5)->HighSamples, 2);
    EXPECT_EQ(Find(12, 5)->PeakPercent, 70u);
}

// The failed time query must leave the sampler unprimed, so the first good frame becomes the
// baseline. The two frames after it each add one second of CPU time in one second, hence 100.
TEST_F(SamplerTest, FailedFirstSampleLeavesTheNextOneToPrime) {
    FakeFrame failing;
    failing.timeFails = true;
    m_table->Push(failing);
    for (int i = 1; i < 4; ++i) {
        m_table->Push(
            FrameAt(kStart + i * kSecond, {{3, 1, static_cast<uint64_t>(i) * kSecond, "p.exe"}}));
    }
    EXPECT_FALSE(m_sampler.SampleLoad(0));
    EXPECT_EQ(m_sampler.PrevSystemTime(), 0u);
    EXPECT_TRUE(m_sampler.Table().empty());
    ASSERT_EQ(SampleAll(0, 3), 3);
    EXPECT_EQ(Find(3, 1)->HighSamples, 2); // two measured intervals at most
    EXPECT_EQ(Find(3, 1)->PeakPercent, 100u);
}

// In the failing frame the time query works and only the snapshot fails, so the new time must not
// be stored before the snapshot has succeeded. Otherwise the last sample would see one second of
// work in one second and report 100 instead of 50.
TEST_F(SamplerTest, FailedSnapshotChangesNothingAndTheNextMeasuresTheLongerInterval) {
    m_table->Push(FrameAt(kStart, {{3, 1, 0, "p.exe"}}));
    FakeFrame failing = FrameAt(kStart + kSecond, {{3, 1, kSecond, "p.exe"}, {9, 1, 0, "new.exe"}});
    failing.snapshotFails = true;
    m_table->Push(failing);
    m_table->Push(FrameAt(kStart + 2 * kSecond, {{3, 1, kSecond, "p.exe"}}));

    ASSERT_TRUE(m_sampler.SampleLoad(0));
    EXPECT_FALSE(m_sampler.SampleLoad(0));
    EXPECT_EQ(m_sampler.PrevSystemTime(), static_cast<uint64_t>(kStart));
    EXPECT_EQ(m_sampler.Table().size(), 1u);
    EXPECT_EQ(Find(3, 1)->LastCpuTime, 0u);
    ASSERT_TRUE(m_sampler.SampleLoad(0));
    EXPECT_EQ(Find(3, 1)->HighSamples, 1);
    EXPECT_EQ(Find(3, 1)->PeakPercent, 50u); // one second of work over two seconds
}

// A process first seen after the baseline sample is measured from a CPU time of 0: 3,000,000 units
// over 10,000,000 give 30. The next interval adds 5,000,000, which gives 50.
TEST_F(SamplerTest, ReusedIdIsANewRecordMeasuredFromItsCreation) {
    m_table->Push(FrameAt(kStart, {{9, 100, 2 * kSecond, "old.exe"}}));
    m_table->Push(FrameAt(kStart + kSecond, {{9, 100, 2 * kSecond + kSecond / 10, "old.exe"}}));
    // The old process ended; a new one got its id.
    m_table->Push(FrameAt(kStart + 2 * kSecond, {{9, 500, 3 * kSecond / 10, "new.exe"}}));
    m_table->Push(FrameAt(kStart + 3 * kSecond, {{9, 500, 8 * kSecond / 10, "new.exe"}}));
    ASSERT_EQ(SampleAll(0, 4), 4);
    ASSERT_EQ(m_sampler.Table().size(), 2u);
    const ProcessLoadRecord* old = Find(9, 100);
    EXPECT_EQ(old->HighSamples, 1); // keeps its record, gets no further loads
    EXPECT_EQ(old->PeakPercent, 10u);
    const ProcessLoadRecord* fresh = Find(9, 500);
    EXPECT_EQ(fresh->HighSamples, 2);
    EXPECT_EQ(fresh->PeakPercent, 50u); // 30 (all its time since creation), then 50
    // Records with the same id are ordered by creation time, so the ended process comes first.
    EXPECT_EQ(m_sampler.Table().begin()->CreateTime, 100);
}

// The stepped-back sample still stores its time and CPU time. The last interval is therefore
// 10,000,000 long with 5,000,000 units used, which is 50; with the CPU time of the second sample
// as its base it would be 80.
TEST_F(SamplerTest, IntervalThatIsNotPositiveComputesNoLoad) {
    // The system clock steps back between the second and the third sample.
    m_table->Push(FrameAt(kStart, {{3, 1, 0, "p.exe"}}));
    m_table->Push(FrameAt(kStart + kSecond, {{3, 1, kSecond / 5, "p.exe"}}));
    m_table->Push(FrameAt(kStart + kSecond / 2, {{3, 1, kSecond / 2, "p.exe"}}));
    m_table->Push(FrameAt(kStart + kSecond / 2 + kSecond, {{3, 1, kSecond, "p.exe"}}));
    ASSERT_EQ(SampleAll(0, 4), 4);
    const ProcessLoadRecord* record = Find(3, 1);
    EXPECT_EQ(record->HighSamples, 2);
    // 20, then nothing, then 50 measured from the cpu time seen at the stepped-back sample.
    EXPECT_EQ(record->PeakPercent, 50u);
    EXPECT_EQ(record->LastCpuTime, static_cast<uint64_t>(kSecond));
    EXPECT_EQ(m_sampler.PrevSystemTime(), static_cast<uint64_t>(kStart + kSecond / 2 + kSecond));
}

// The exact percentage would be about 9.2e17, far beyond 32 bits, so the result stops at
// INT32_MAX.
TEST(LoadPercent, SaturatesInsteadOfOverflowing) {
    EXPECT_EQ(ComputeLoadPercent(INT64_MAX / 1000, 1, 1), static_cast<uint32_t>(INT32_MAX));
}

} // namespace
