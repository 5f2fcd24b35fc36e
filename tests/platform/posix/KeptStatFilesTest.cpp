// Stat files kept from one snapshot for the next: a kept file stays bound to the process it was
// opened for (the kernel's promise that keeping them rests on), and the set hands each listed
// process its own file, closes the files of processes no longer listed, and never keeps more than
// its capacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "KeptStatFiles.h"
#include "ProcFs.h"
#include "StatFileRing.h"

namespace tarvex::platform::procfs {
namespace {

bool IsOpen(int descriptor) {
    return fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
}

// The process id at the head of a stat text read again from its start.
long ReadAgain(int file, int& error) {
    char text[1024];
    ssize_t read = pread(file, text, sizeof text - 1, 0);
    error = read < 0 ? errno : 0;
    if (read <= 0) {
        return -1;
    }
    text[read] = '\0';
    return std::strtol(text, nullptr, 10);
}

TEST(KeptStatFile, ReadsItsProcessAgainAndReportsItGoneOnceItHasEnded) {
    pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int file = OpenStat(-1, static_cast<uint32_t>(child));
    ASSERT_GE(file, 0);
    int error = 0;
    EXPECT_EQ(ReadAgain(file, error), child);
    EXPECT_EQ(ReadAgain(file, error), child) << "a second read from the start reads it again";
    kill(child, SIGKILL);
    int status;
    waitpid(child, &status, 0);
    // Whatever process gets the id next, this file no longer reads anything.
    EXPECT_EQ(ReadAgain(file, error), -1);
    EXPECT_EQ(error, ESRCH);
    close(file);
}

struct KeepCase {
    const char* name;
    std::vector<uint32_t> kept;      // kept by the last snapshot, in the order it kept them
    std::vector<uint32_t> listed;    // this snapshot's listing
    size_t capacity;                 // of this snapshot
    std::vector<uint32_t> found;     // listed processes that get their kept file back
    std::vector<uint32_t> keptAfter; // what the next snapshot finds
};

const KeepCase kKeepCases[] = {
    {"SameProcesses", {3, 7, 9}, {3, 7, 9}, 8, {3, 7, 9}, {3, 7, 9}},
    {"EndedProcessesAreClosed", {3, 7, 9, 12}, {7, 12}, 8, {7, 12}, {7, 12}},
    {"NewProcessesBetweenKeptOnes", {3, 9}, {1, 3, 5, 9, 11}, 8, {3, 9}, {1, 3, 5, 9, 11}},
    {"KeptOutOfOrderAreFoundNextTime", {9, 3, 7}, {3, 7, 9}, 8, {3, 7, 9}, {3, 7, 9}},
    {"CapacityBoundsWhatIsKept", {}, {1, 2, 3, 4, 5}, 3, {}, {1, 2, 3}},
    {"NoCapacityKeepsNothing", {2, 4}, {2, 4}, 0, {2, 4}, {}},
    {"ListingOutOfOrderOnlyReopens", {3, 7, 9}, {9, 3, 7}, 8, {9}, {3, 7, 9}},
};

class KeptStatFilesSet : public ::testing::TestWithParam<KeepCase> {
protected:
    // A file that stands for a process's stat file.
    int NewFile() {
        int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
        m_all.push_back(file);
        return file;
    }
    // One snapshot: every listed process reads its kept file or a new one and keeps it if it can.
    std::vector<uint32_t> Snapshot(const std::vector<uint32_t>& listed, size_t capacity,
                                   std::vector<int>* took = nullptr) {
        std::vector<uint32_t> found;
        m_set.BeginSnapshot(capacity);
        for (uint32_t id : listed) {
            int file = m_set.Take(id, m_ring);
            if (file >= 0) {
                found.push_back(id);
                if (took) {
                    took->push_back(file);
                }
            } else {
                file = NewFile();
            }
            if (!m_set.Keep(id, file)) {
                m_ring.Add(file);
            }
        }
        m_set.EndSnapshot(m_ring);
        m_ring.Flush();
        return found;
    }

    StatFileRing m_ring; // no ring: closes at once
    KeptStatFiles m_set;
    std::vector<int> m_all;
};

TEST_P(KeptStatFilesSet, EachProcessGetsItsOwnFileAndEndedOnesAreClosed) {
    const KeepCase& c = GetParam();
    Snapshot(c.kept, c.kept.size());
    ASSERT_EQ(m_set.Size(), c.kept.size());
    std::vector<int> before = m_all;

    std::vector<int> took;
    EXPECT_EQ(Snapshot(c.listed, c.capacity, &took), c.found);
    for (int file : took) {
        // A file handed back is one that was kept, not a stranger's.
        EXPECT_NE(std::find(before.begin(), before.end(), file), before.end());
    }
    EXPECT_EQ(Snapshot(c.keptAfter, c.keptAfter.size(), nullptr), c.keptAfter);
    // Only the kept set holds files: every other one was closed (a closed file's number may have
    // been handed out again, so numbers are counted once).
    std::set<int> open;
    for (int file : m_all) {
        if (IsOpen(file)) {
            open.insert(file);
        }
    }
    EXPECT_EQ(open.size(), m_set.Size());
    m_set.Drop(m_ring);
    m_ring.Flush();
    for (int file : m_all) {
        EXPECT_FALSE(IsOpen(file)) << "descriptor " << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptStatFilesSet, ::testing::ValuesIn(kKeepCases),
                         [](const ::testing::TestParamInfo<KeepCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace tarvex::platform::procfs
