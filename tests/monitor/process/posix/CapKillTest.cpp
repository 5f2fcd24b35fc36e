// Without CAP_KILL in effect, a process may not end another user's process; KillProcess then makes
// CAP_KILL effective around the one call when it is permitted, and drops it again.
#include "ChildProcess.h"
#include "TestPlatform.h"

#include "platform/ProcessSource.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <unistd.h>

namespace {

using monitor_test::ChildExit;
using monitor_test::ChildProcess;
using namespace std::chrono_literals;

// Picks one process's creation time out of a snapshot. m_createTime stays empty when no entry
// carries the id, and the test then stops.
class CreateTimeFinder final : public tarvex::platform::ProcessVisitor {
public:
    explicit CreateTimeFinder(uint32_t id) : m_id(id) {}
    void Visit(const tarvex::platform::ProcessSnapshotEntry& entry) override {
        if (entry.processId == m_id) {
            m_createTime = entry.createTime;
        }
    }
    uint32_t m_id;
    std::optional<int64_t> m_createTime;
};

class CapKill : public testing::TestWithParam<bool> {};

// The kill is tried by a second child, so whatever that child does to its own privileges leaves
// the test process unchanged.
TEST_P(CapKill, RaisedOnlyAroundTheCallAndOnlyWhenPermitted) {
    std::string why;
    ASSERT_TRUE(monitor_test::TerminationIsIsolated(why)) << why;
    if (geteuid() != 0) {
        GTEST_SKIP() << "setting up a killer of another user with CAP_KILL takes root";
    }
    bool permitted = GetParam();
    auto victim = ChildProcess::Start(monitor_test::ThisProgram(), {"sleep", "30"});
    ASSERT_TRUE(victim.IsValid());
    auto source = tarvex::platform::MakeSystemProcessSource();
    CreateTimeFinder finder(victim.Id());
    // The && binds the source before the snapshot is read; a failed Bind ends the test without a
    // visit.
    ASSERT_TRUE(source->Bind() && source->VisitSnapshot(finder));
    ASSERT_TRUE(finder.m_createTime);

    auto killer = ChildProcess::Start(
        monitor_test::ThisProgram(), {"kill-unprivileged", std::to_string(victim.Id()),
                                      std::to_string(*finder.m_createTime), permitted ? "1" : "0"});
    ChildExit result;
    // ChildExit starts with code 0, the same value as success, so a wait that times out has to
    // stop the test before the code is compared.
    ASSERT_TRUE(killer.Wait(30s, result));
    // 0: terminated, and CAP_KILL no longer effective afterwards; otherwise the errno.
    EXPECT_EQ(result.code, permitted ? 0u : static_cast<uint32_t>(EPERM));
    if (permitted) {
        ChildExit end;
        ASSERT_TRUE(victim.Wait(10s, end));
        EXPECT_TRUE(monitor_test::EndedByTermination(end));
    } else {
        // A refused kill must leave the victim alive; its destructor ends and reaps it when the
        // test returns.
        EXPECT_TRUE(victim.IsRunning());
    }
}

INSTANTIATE_TEST_SUITE_P(Permitted, CapKill, testing::Bool());

} // namespace
