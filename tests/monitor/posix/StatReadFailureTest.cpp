// A process whose stat file cannot be read for another reason than its end must not drop out of a
// sample: its next interval would cover two and its load would double. The whole sample fails
// instead, and the sampler keeps its table and its previous time. A source keeps the files of the
// processes it has seen open for its next sample, so only a process new to it needs a descriptor.
#include "ProcessLoadSampler.h"

#include "platform/ProcessSource.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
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

// A child that waits until it is killed: a process that no source has seen yet.
class NewChild {
public:
    NewChild() : m_id(fork()) {
        if (m_id == 0) {
            pause();
            _exit(0);
        }
    }
    ~NewChild() {
        if (m_id > 0) {
            kill(m_id, SIGKILL);
            int status;
            waitpid(m_id, &status, 0);
        }
    }
    uint32_t Id() const { return static_cast<uint32_t>(m_id); }
    bool IsRunning() const { return m_id > 0; }

private:
    pid_t m_id;
};

// Lowers this process's descriptor limit so that only `left` more descriptors can be opened (none:
// the next open fails with EMFILE), or, with kNoneAtAll, so that no descriptor can be opened even
// where one is closed meanwhile; restores it.
class NoDescriptorLeft {
public:
    static constexpr int kNoneAtAll = -1;
    explicit NoDescriptorLeft(int left = 0) {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        if (left == kNoneAtAll) {
            lowered.rlim_cur = 0;
            m_active = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
            return;
        }
        int lowestFree = dup(0);
        if (lowestFree >= 0) {
            close(lowestFree);
        }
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
    CountingVisitor unlimited;
    {
        auto lister = tarvex::platform::MakeSystemProcessSource();
        ASSERT_TRUE(lister->Bind());
        ASSERT_TRUE(lister->VisitSnapshot(unlimited));
    }
    // A source that has kept nothing yet: every process needs a file opened.
    auto source = tarvex::platform::MakeSystemProcessSource();
    ASSERT_TRUE(source->Bind());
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

TEST(StatReadFailure, KeptFilesServeTheKnownProcessesAndGiveWayToANewOne) {
    auto source = tarvex::platform::MakeSystemProcessSource();
    ASSERT_TRUE(source->Bind());
    CountingVisitor first;
    ASSERT_TRUE(source->VisitSnapshot(first));
    NoDescriptorLeft limit;
    ASSERT_TRUE(limit.IsActive());
    CountingVisitor known;
    EXPECT_TRUE(source->VisitSnapshot(known)) << "the processes seen before need no descriptor";
    for (uint32_t id : first.m_ids) {
        EXPECT_TRUE(known.m_ids.count(id) || !IsAlive(id)) << "process " << id;
    }
    // A newcomer needs a descriptor: the kept files are closed to make room for it.
    NewChild child;
    ASSERT_TRUE(child.IsRunning());
    CountingVisitor withNewcomer;
    EXPECT_TRUE(source->VisitSnapshot(withNewcomer));
    EXPECT_TRUE(withNewcomer.m_ids.count(child.Id()));
    for (uint32_t id : first.m_ids) {
        EXPECT_TRUE(withNewcomer.m_ids.count(id) || !IsAlive(id)) << "process " << id;
    }
}

TEST(StatReadFailure, EndedProcessLeavesTheNextSnapshot) {
    auto source = tarvex::platform::MakeSystemProcessSource();
    ASSERT_TRUE(source->Bind());
    uint32_t ended;
    {
        NewChild child;
        ASSERT_TRUE(child.IsRunning());
        ended = child.Id();
        CountingVisitor with;
        ASSERT_TRUE(source->VisitSnapshot(with));
        EXPECT_TRUE(with.m_ids.count(ended));
    }
    CountingVisitor without;
    ASSERT_TRUE(source->VisitSnapshot(without));
    EXPECT_FALSE(without.m_ids.count(ended));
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
        // A process that started since the first sample needs a file that cannot be opened, not
        // even in place of the files kept from the first sample.
        NewChild child;
        ASSERT_TRUE(child.IsRunning());
        NoDescriptorLeft limit(NoDescriptorLeft::kNoneAtAll);
        ASSERT_TRUE(limit.IsActive());
        EXPECT_FALSE(sampler.SampleLoad(0));
    }
    EXPECT_EQ(sampler.PrevSystemTime(), previousTime);
    EXPECT_EQ(CpuTimes(sampler.Table()), before);
}

} // namespace
