// The stat files of a batch of processes are opened together, each one's failure its own, and
// descriptors handed over are all closed by Flush() or by the ring's end; through the ring or,
// without one, one by one.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "StatFileRing.h"

namespace tarvex::platform::procfs {
namespace {

constexpr unsigned kBatch = StatFileRing::kBatch;

bool IsOpen(int descriptor) {
    return fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
}

// A process that has ended and been waited for: its id names no process any more.
uint32_t EndedProcess() {
    pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    int status;
    waitpid(child, &status, 0);
    return static_cast<uint32_t>(child);
}

// Sets up the ring, or says why the case cannot run.
bool Prepare(StatFileRing& ring, bool withRing, int procDir) {
    return !withRing || ring.Open(procDir);
}

// --- Opening -----------------------------------------------------------------------------------

enum class Who { Self, Parent, Ended };

struct OpenCase {
    const char* name;
    std::vector<Who> processes;
    bool ring;
};

const OpenCase kOpenCases[] = {
    {"One", {Who::Self}, true},
    {"EndedAmongLive", {Who::Ended, Who::Self, Who::Ended, Who::Parent, Who::Ended}, true},
    {"FullBatch", std::vector<Who>(kBatch, Who::Self), true},
    {"WithoutRing", {Who::Self, Who::Ended, Who::Parent}, false},
};

class StatFileRingOpens : public ::testing::TestWithParam<OpenCase> {};

TEST_P(StatFileRingOpens, EachFileIsItsProcessOrItsOwnError) {
    const OpenCase& c = GetParam();
    Descriptor procDir(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(procDir.IsValid());
    StatFileRing ring;
    if (!Prepare(ring, c.ring, procDir.Get())) {
        GTEST_SKIP() << "no io_uring here; the plain path is the WithoutRing case";
    }
    EXPECT_EQ(ring.HasRing(), c.ring);
    std::vector<uint32_t> ids;
    for (Who who : c.processes) {
        ids.push_back(who == Who::Self     ? static_cast<uint32_t>(getpid())
                      : who == Who::Parent ? static_cast<uint32_t>(getppid())
                                           : EndedProcess());
    }
    // Twice on the same ring: nothing of one batch is left over for the next.
    for (int round = 0; round < 2; ++round) {
        std::vector<int> files(ids.size(), 0);
        errno = EMFILE;
        ring.OpenBatch(procDir.Get(), ids.data(), static_cast<unsigned>(ids.size()), files.data());
        EXPECT_EQ(errno, EMFILE); // the caller's error survives
        for (size_t i = 0; i < ids.size(); ++i) {
            if (c.processes[i] == Who::Ended) {
                EXPECT_EQ(files[i], -ENOENT) << "process " << i;
                continue;
            }
            ASSERT_GE(files[i], 0) << "process " << i;
            char text[1024];
            ssize_t length = ReadOnce(files[i], text, sizeof text);
            StatFields fields{};
            ASSERT_GT(length, 0);
            ASSERT_TRUE(ParseStat(text, static_cast<size_t>(length), fields));
            EXPECT_EQ(fields.processId, ids[i]) << "process " << i;
            EXPECT_NE(fcntl(files[i], F_GETFD) & FD_CLOEXEC, 0);
            ring.Add(files[i]);
        }
        ring.Flush();
        for (size_t i = 0; i < ids.size(); ++i) {
            if (files[i] >= 0) {
                EXPECT_FALSE(IsOpen(files[i])) << "process " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Opens, StatFileRingOpens, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<OpenCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Closing -----------------------------------------------------------------------------------

enum class Ending { Flush, Destroy };

struct CloseCase {
    const char* name;
    unsigned descriptors;
    bool ring;
    Ending ending;
};

const CloseCase kCloseCases[] = {
    {"OneFlushed", 1, true, Ending::Flush},
    {"FullBatch", kBatch, true, Ending::Flush},
    {"SeveralBatchesAndARest", 3 * kBatch + 1, true, Ending::Flush},
    {"RestClosedAtTheEnd", kBatch + 2, true, Ending::Destroy},
    {"WithoutRing", 3 * kBatch + 1, false, Ending::Flush},
    {"WithoutRingAtTheEnd", 2, false, Ending::Destroy},
};

class StatFileRingCloses : public ::testing::TestWithParam<CloseCase> {};

TEST_P(StatFileRingCloses, EveryDescriptorIsClosed) {
    const CloseCase& c = GetParam();
    Descriptor procDir(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(procDir.IsValid());
    auto ring = std::make_unique<StatFileRing>();
    if (!Prepare(*ring, c.ring, procDir.Get())) {
        GTEST_SKIP() << "no io_uring here; the plain closes are the WithoutRing cases";
    }
    EXPECT_EQ(ring->HasRing(), c.ring);
    std::vector<int> descriptors;
    for (unsigned i = 0; i < c.descriptors; ++i) {
        int descriptor = eventfd(0, EFD_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        descriptors.push_back(descriptor);
        ring->Add(descriptor);
        // What is still waiting for its batch is open, never more than one batch; a batch that
        // filled up is closed (its numbers are checked before any is reused).
        unsigned waiting = c.ring ? (i + 1) % kBatch : 0;
        ASSERT_EQ(ring->Pending(), waiting) << "after descriptor " << i;
        unsigned closedBatch = !c.ring ? 1 : waiting == 0 ? kBatch : 0;
        for (unsigned j = i + 1 - waiting; j <= i; ++j) {
            EXPECT_TRUE(IsOpen(descriptors[j])) << "descriptor " << j;
        }
        for (unsigned j = i + 1 - closedBatch; j <= i; ++j) {
            EXPECT_FALSE(IsOpen(descriptors[j])) << "descriptor " << j;
        }
    }
    errno = EMFILE;
    if (c.ending == Ending::Flush) {
        ring->Flush();
        EXPECT_EQ(errno, EMFILE); // the caller's error survives the flush
        EXPECT_EQ(ring->Pending(), 0u);
    } else {
        ring.reset();
    }
    for (int descriptor : descriptors) {
        EXPECT_FALSE(IsOpen(descriptor)) << "descriptor " << descriptor;
    }
}

INSTANTIATE_TEST_SUITE_P(Closes, StatFileRingCloses, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace tarvex::platform::procfs
