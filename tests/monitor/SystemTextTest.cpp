/*
 * Checks the two text helpers of the platform layer: the message for a system error code, and the
 * conversion of UTF-16 text to narrow text, both up to a terminator and by explicit length.
 */
#include "TestPlatform.h"

#include "platform/AnsiText.h"
#include "platform/SystemErrorText.h"

#include <gtest/gtest.h>

namespace {

using tarvex::platform::GetSystemErrorText;
using tarvex::platform::WideToAnsi;

TEST(SystemErrorText, CodesOfKillProcessHaveTexts) {
    EXPECT_FALSE(GetSystemErrorText(monitor_test::NoSuchProcessError()).empty());
    EXPECT_FALSE(GetSystemErrorText(monitor_test::AccessDeniedError()).empty());
    // The texts must differ, so one fallback text for both codes would not pass.
    EXPECT_NE(GetSystemErrorText(monitor_test::NoSuchProcessError()),
              GetSystemErrorText(monitor_test::AccessDeniedError()));
}

TEST(SystemErrorText, UnknownCodeGivesTheEmptyString) {
    EXPECT_EQ(GetSystemErrorText(0x7FFFFFF0), "");
    EXPECT_EQ(GetSystemErrorText(0xFFFFFFFF), "");
}

struct Conversion {
    const char16_t* wide;
    const char* ansi;
};

class WideToAnsiCase : public testing::TestWithParam<Conversion> {};

TEST_P(WideToAnsiCase, ConvertsUpToTheTerminator) {
    EXPECT_EQ(WideToAnsi(GetParam().wide), GetParam().ansi);
}

// A null pointer counts as empty text. The surrogate literal is split in two because the 'b' would
// otherwise be read as another hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, WideToAnsiCase,
    testing::Values(Conversion{nullptr, ""}, Conversion{u"", ""},
                    Conversion{u"explorer.exe", "explorer.exe"}, Conversion{u"ab\0cd", "ab"},
                    // An unpaired surrogate is in no code page: the default character stands in.
                    Conversion{u"a\xD800"
                               u"b",
                               "a?b"}));

TEST(WideToAnsi, CountedFormReusesTheOutputAndTakesExactlyTheLength) {
    // The old contents are longer than the result, so anything left over from them would show.
    std::string out = "previous contents that are longer";
    WideToAnsi(u"svchost.exe trailing", 11, out);
    EXPECT_EQ(out, "svchost.exe");
    WideToAnsi(u"x", 0, out);
    EXPECT_EQ(out, "");
}

} // namespace
