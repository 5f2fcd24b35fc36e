// A process whose stat file cannot be read for another reason than its end must not drop out of a
// sample: its next interval would cover two and its load would double. The whole sample fails
// instead, and the sampler keeps its table and its previous time.
#include "ProcessLoadSampler.h"

#include "platform/ProcessSource.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using tarvex::platform::ProcessSnapshotEntry;

class CountingVisitor final : public tarvex::platform::ProcessVisitor {
public:
    void Visit(const ProcessSnapshotEntry& entry) override {
        ++m_entries;
        m_ids.insert(entry.processId);
    }
    int m_entries = 0;
    std::set<uint32_t> m_ids;
};

bool IsAlive(uint32_t processId) {
    return kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

// Lowers this process's descriptor limit so that only `left` more descriptors can be opened (none:
// the next open fails with EMFILE); restores it.
class NoDescriptorLeft {
public:
    explicit NoDescriptorLeft(int left = 0) {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        int lowestFree = dup(0);
        if (lowestFree >= 0) {
            close(lowestFree);
        }
        rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree + left);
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

struct DescriptorCase {
    const char* name;
    int left; // descriptors that can still be opened
    bool snapshotWorks;
};

// The snapshot opens and closes its files in batches: with fewer descriptors left than a batch
// holds it closes the waiting ones and opens again on its own, and fails only where a single open
// would.
const DescriptorCase kDescriptorCases[] = {
    {"NoDescriptorLeftFailsTheSnapshotInsteadOfLeavingProcessesOut", 0, false},
    {"OneDescriptorLeftIsEnough", 1, true},
    {"FewerDescriptorsLeftThanABatch", 3, true},
};

class StatReadDescriptors : public testing::TestWithParam<DescriptorCase> {};

TEST_P(StatReadDescriptors, Snapshot) {
    const DescriptorCase& c = GetParam();
    auto source = tarvex::platform::MakeSystemProcessSource();
    ASSERT_TRUE(source->Bind());
    CountingVisitor unlimited;
    ASSERT_TRUE(source->VisitSnapshot(unlimited));
    {
        NoDescriptorLeft limit(c.left);
        ASSERT_TRUE(limit.IsActive());
        if (c.left == 0) {
            ASSERT_EQ(open("/proc/self/stat", O_RDONLY | O_CLOEXEC), -1);
        }
        CountingVisitor visitor;
        errno = 0;
        EXPECT_EQ(source->VisitSnapshot(visitor), c.snapshotWorks);
        if (c.snapshotWorks) {
            // No process is left out: every one of the unlimited snapshot is there unless it has
            // ended since.
            EXPECT_TRUE(visitor.m_ids.count(static_cast<uint32_t>(getpid())));
            for (uint32_t id : unlimited.m_ids) {
                EXPECT_TRUE(visitor.m_ids.count(id) || !IsAlive(id)) << "process " << id;
            }
        } else {
            EXPECT_EQ(errno, EMFILE);
            EXPECT_EQ(visitor.m_entries, 0);
        }
    }
    // With descriptors again the same source works: the failure left nothing behind.
    CountingVisitor visitor;
    EXPECT_TRUE(source->VisitSnapshot(visitor));
    EXPECT_GT(visitor.m_entries, 0);
}

INSTANTIATE_TEST_SUITE_P(StatReadFailure, StatReadDescriptors, testing::ValuesIn(kDescriptorCases),
                         [](const testing::TestParamInfo<DescriptorCase>& info) {
                             return std::string(info.param.name);
                         });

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
