// A process whose stat file cannot be read for another reason than its end must not drop out of a
// sample: its next interval would cover two and its load would double. The whole sample fails
// instead, and the sampler keeps its table and its previous time.
#include "ProcessLoadSampler.h"

#include "platform/ProcessSource.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using tarvex::platform::ProcessSnapshotEntry;

class CountingVisitor final : public tarvex::platform::ProcessVisitor {
public:
    void Visit(const ProcessSnapshotEntry&) override { ++m_entries; }
    int m_entries = 0;
};

// Lowers this process's descriptor limit so that the next open fails with EMFILE; restores it.
class NoDescriptorLeft {
public:
    NoDescriptorLeft() {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        int lowestFree = dup(0);
        if (lowestFree >= 0) {
            close(lowestFree);
        }
        rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        m_active = lowestFree >= 0 && setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~NoDescriptorLeft() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    bool IsActive() const { return m_active; }

private:
    rlimit m_saved{};
    bool m_active = false;
};

std::vector<std::pair<uint32_t, uint64_t>> CpuTimes(const ProcessLoadTable& table) {
    std::vector<std::pair<uint32_t, uint64_t>> times;
    for (const auto& record : table) {
        times.emplace_back(record.ProcessId, record.LastCpuTime);
    }
    return times;
}

TEST(StatReadFailure, NoDescriptorLeftFailsTheSnapshotInsteadOfLeavingProcessesOut) {
    auto source = tarvex::platform::MakeSystemProcessSource();
    ASSERT_TRUE(source->Bind());
    {
        NoDescriptorLeft limit;
        ASSERT_TRUE(limit.IsActive());
        ASSERT_EQ(open("/proc/self/stat", O_RDONLY | O_CLOEXEC), -1);
        CountingVisitor visitor;
        errno = 0;
        EXPECT_FALSE(source->VisitSnapshot(visitor));
        EXPECT_EQ(errno, EMFILE);
        EXPECT_EQ(visitor.m_entries, 0);
    }
    // With descriptors again the same source works: the failure left nothing behind.
    CountingVisitor visitor;
    EXPECT_TRUE(source->VisitSnapshot(visitor));
    EXPECT_GT(visitor.m_entries, 0);
}

TEST(StatReadFailure, FailedSampleKeepsTheTableAndThePreviousTime) {
    auto source = tarvex::platform::MakeSystemProcessSource();
    ASSERT_TRUE(source->Bind());
    CProcessLoadSampler sampler(*source);
    ASSERT_TRUE(sampler.SampleLoad(0));
    std::vector<std::pair<uint32_t, uint64_t>> before = CpuTimes(sampler.Table());
    ASSERT_FALSE(before.empty());
    uint64_t previousTime = sampler.PrevSystemTime();
    {
        NoDescriptorLeft limit;
        ASSERT_TRUE(limit.IsActive());
        EXPECT_FALSE(sampler.SampleLoad(0));
    }
    EXPECT_EQ(sampler.PrevSystemTime(), previousTime);
    EXPECT_EQ(CpuTimes(sampler.Table()), before);
}

} // namespace
