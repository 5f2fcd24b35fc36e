// Descriptors handed to the batched close are all closed by Flush() or by its end, through the ring
// or, without one, at once; a batch that fills up is closed on the spot.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

#include "BatchedClose.h"

namespace tarvex::platform::procfs {
namespace {

enum class Ending { Flush, Destroy };

struct CloseCase {
    const char* name;
    unsigned descriptors;
    bool ring;
    Ending ending;
};

constexpr unsigned kBatch = BatchedClose::kBatch;

const CloseCase kCases[] = {
    {"OneFlushed", 1, true, Ending::Flush},
    {"FullBatch", kBatch, true, Ending::Flush},
    {"SeveralBatchesAndARest", 3 * kBatch + 1, true, Ending::Flush},
    {"RestClosedAtTheEnd", kBatch + 2, true, Ending::Destroy},
    {"WithoutRing", 3 * kBatch + 1, false, Ending::Flush},
    {"WithoutRingAtTheEnd", 2, false, Ending::Destroy},
};

bool IsOpen(int descriptor) {
    return fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
}

class BatchedCloseCases : public ::testing::TestWithParam<CloseCase> {};

TEST_P(BatchedCloseCases, EveryDescriptorIsClosed) {
    const CloseCase& c = GetParam();
    auto closer = std::make_unique<BatchedClose>();
    if (c.ring && !closer->Open()) {
        GTEST_SKIP() << "no io_uring here; the plain closes are the WithoutRing cases";
    }
    EXPECT_EQ(closer->HasRing(), c.ring);
    std::vector<int> descriptors;
    for (unsigned i = 0; i < c.descriptors; ++i) {
        int descriptor = eventfd(0, EFD_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        descriptors.push_back(descriptor);
        closer->Add(descriptor);
        // What is still waiting for its batch is open, never more than one batch; a batch that
        // filled up is closed (its numbers are checked before any is reused).
        unsigned waiting = c.ring ? (i + 1) % kBatch : 0;
        ASSERT_EQ(closer->Pending(), waiting) << "after descriptor " << i;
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
        closer->Flush();
        EXPECT_EQ(errno, EMFILE); // the caller's error survives the flush
        EXPECT_EQ(closer->Pending(), 0u);
    } else {
        closer.reset();
    }
    for (int descriptor : descriptors) {
        EXPECT_FALSE(IsOpen(descriptor)) << "descriptor " << descriptor;
    }
}

INSTANTIATE_TEST_SUITE_P(Closes, BatchedCloseCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace tarvex::platform::procfs
