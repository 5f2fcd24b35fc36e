// Kernel threads are only visible outside a PID namespace of our own, so this refusal is tested
// here and not among the terminations: even if it failed, SIGKILL would not end a kernel thread.
#include "platform/ProcessSource.h"
#include "platform/ProcessTermination.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// Keeps the first kernel thread of the snapshot. The creation time is kept along with the id
// because KillProcess takes both.
class KernelThreadFinder final : public tarvex::platform::ProcessVisitor {
public:
    void Visit(const tarvex::platform::ProcessSnapshotEntry& entry) override {
        if (m_found || !IsKernelThread(entry.processId)) {
            return;
        }
        m_found = true;
        m_id = entry.processId;
        m_createTime = entry.createTime;
    }
    static bool IsKernelThread(uint32_t id) {
        std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The name in parentheses may itself contain spaces and ')', so only the last ')' reliably
        // ends it. The fields after it start two characters on, behind a space.
        size_t close = text.rfind(')');
        // A thread that has ended since the snapshot leaves the text empty and counts as no kernel
        // thread.
        if (close == std::string::npos) {
            return false;
        }
        std::istringstream fields(text.substr(close + 2));
        std::string skipped;
        unsigned long flags = 0;
        // Field 3 is the first one after the name. Skipping fields 3 to 8 leaves the stream at
        // field 9, the flags.
        for (int field = 3; field < 9; ++field) {
            fields >> skipped;
        }
        fields >> flags;
        return (flags & 0x00200000) != 0; // PF_KTHREAD
    }
    bool m_found = false;
    uint32_t m_id = 0;
    int64_t m_createTime = 0;
};

TEST(KillProcessPosix, KernelThreadIsRefused) {
    auto source = tarvex::platform::MakeSystemProcessSource();
    ASSERT_TRUE(source->Bind());
    KernelThreadFinder finder;
    ASSERT_TRUE(source->VisitSnapshot(finder));
    if (!finder.m_found) {
        GTEST_SKIP() << "no kernel thread is visible here (a PID namespace of our own)";
    }
    // Cleared so that the EPERM checked below must come from KillProcess and not from an earlier
    // call.
    errno = 0;
    EXPECT_FALSE(tarvex::platform::KillProcess(finder.m_id, finder.m_createTime));
    EXPECT_EQ(errno, EPERM);
    struct stat info;
    EXPECT_EQ(stat(("/proc/" + std::to_string(finder.m_id)).c_str(), &info), 0);
}

} // namespace
