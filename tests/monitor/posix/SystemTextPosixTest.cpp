/*
 * Pins the exact results on POSIX systems, where the narrow text is UTF-8.
 */
#include "platform/AnsiText.h"
#include "platform/SystemErrorText.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

TEST(SystemErrorTextPosix, TextsAreTheSystemsWordsWithoutLineEnd) {
    EXPECT_EQ(tarvex::platform::GetSystemErrorText(ESRCH), "No such process");
    EXPECT_EQ(tarvex::platform::GetSystemErrorText(EPERM), "Operation not permitted");
}

TEST(WideToAnsiPosix, TheCodePageIsUtf8) {
    EXPECT_EQ(tarvex::platform::WideToAnsi(u"caf\u00E9"), "caf\xC3\xA9");
    EXPECT_EQ(tarvex::platform::WideToAnsi(u"\u4E2D"), "\xE4\xB8\xAD");
    // This character takes two UTF-16 units, which must join into one four-byte sequence and not
    // be converted one by one.
    EXPECT_EQ(tarvex::platform::WideToAnsi(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

} // namespace
