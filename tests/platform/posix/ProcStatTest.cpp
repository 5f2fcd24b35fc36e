// Lines of /proc/<pid>/stat as the process snapshot reads them: the pid, the name between the first
// "(" and the last ")", and the fields it takes after the name.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ProcFs.h"

namespace tarvex::platform::procfs {
namespace {

struct StatCase {
    const char* name;
    std::string line;
    // Nothing when the line must be refused.
    std::optional<StatFields> expected;
    std::string processName;
};

// The fields between the name and starttime, with flags, utime and stime as given.
std::string Middle(const std::string& flags, const std::string& utime, const std::string& stime) {
    return " S 1 1 1 0 -1 " + flags + " 99 0 0 0 " + utime + " " + stime + " 0 0 20 0 1 0 ";
}

const StatCase kCases[] = {
    {"Ordinary", "6193 (cat)" + Middle("4194304", "7", "3") + "126871 3133440 385",
     StatFields{6193, nullptr, 0, 'S', 4194304, 7, 3, 126871}, "cat"},
    {"NameWithBlanksAndParentheses", "42 (a) (b c))" + Middle("0", "1", "2") + "5",
     StatFields{42, nullptr, 0, 'S', 0, 1, 2, 5}, "a) (b c)"},
    {"LargestTimes", "1 (x)" + Middle("0", "18446744073709551615", "0") + "18446744073709551615",
     StatFields{1, nullptr, 0, 'S', 0, UINT64_MAX, 0, UINT64_MAX}, "x"},
    // Found by the fuzz target: a number longer than 64 bits wrapped and passed for a small one.
    {"TimeBeyond64BitsRefused", "1 (x)" + Middle("0", "18446744073709551617", "0") + "5",
     std::nullopt, ""},
    {"StartBeyond64BitsRefused", "1 (x)" + Middle("0", "1", "0") + "99999999999999999999999",
     std::nullopt, ""},
    {"PidBeyond64BitsRefused", "18446744073709551617 (x)" + Middle("0", "1", "0") + "5",
     std::nullopt, ""},
    {"PidBeyond32BitsRefused", "4294967296 (x)" + Middle("0", "1", "0") + "5", std::nullopt, ""},
    {"NoName", "1 x" + Middle("0", "1", "0") + "5", std::nullopt, ""},
    {"FieldsMissing", "1 (x) S 1 1 1 0 -1 0 99 0 0 0 1 0", std::nullopt, ""},
    {"TimeNotANumber", "1 (x)" + Middle("0", "-1", "0") + "5", std::nullopt, ""},
};

class ProcStat : public ::testing::TestWithParam<StatCase> {};

TEST_P(ProcStat, Fields) {
    const StatCase& c = GetParam();
    // Exactly the line's bytes, so that a read past its end shows under the address sanitizer.
    std::string line = c.line;
    StatFields fields{};
    bool parsed = ParseStat(line.data(), line.size(), fields);
    ASSERT_EQ(parsed, c.expected.has_value());
    if (!parsed) {
        return;
    }
    EXPECT_EQ(fields.processId, c.expected->processId);
    EXPECT_EQ(std::string(fields.name, fields.nameLength), c.processName);
    EXPECT_EQ(fields.state, c.expected->state);
    EXPECT_EQ(fields.flags, c.expected->flags);
    EXPECT_EQ(fields.userTicks, c.expected->userTicks);
    EXPECT_EQ(fields.systemTicks, c.expected->systemTicks);
    EXPECT_EQ(fields.startTicks, c.expected->startTicks);
}

INSTANTIATE_TEST_SUITE_P(Lines, ProcStat, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StatCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace tarvex::platform::procfs
