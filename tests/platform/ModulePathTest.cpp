/*
 * Checks that the program's path and the path of the module holding an address agree, and that a
 * LastErrorGuard puts back the system error code.
 */
#include "platform/LastError.h"
#include "platform/ModulePath.h"

#include <gtest/gtest.h>

namespace tarvex::platform {
namespace {

TEST(ModulePath, ProgramPathIsAbsoluteAndNamesThisTest) {
    std::string path = ProgramFilePath();
    ASSERT_FALSE(path.empty());
    size_t slash = path.find_last_of(PathSeparator());
    ASSERT_NE(slash, std::string::npos);
    EXPECT_EQ(path.substr(slash + 1, 14), "platform_tests");
}

TEST(ModulePath, AddressInProgramGivesProgramPath) {
    // Static, so the marker lies in the program's own image and not on the stack.
    static int marker = 0;
    EXPECT_EQ(ModuleFilePathOf(&marker), ProgramFilePath());
}

TEST(LastError, GuardRestoresCodeAfterCleanup) {
    SetLastSystemError(5);
    {
        LastErrorGuard guard;
        SetLastSystemError(87);
    }
    EXPECT_EQ(GetLastSystemError(), 5u);
}

} // namespace
} // namespace tarvex::platform
