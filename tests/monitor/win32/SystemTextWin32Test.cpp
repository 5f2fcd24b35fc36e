/*
 * Checks two Windows-only text results: system messages end in a line break, and characters
 * missing from the ANSI code page are replaced.
 */
#include "platform/AnsiText.h"
#include "platform/SystemErrorText.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

TEST(SystemErrorTextWin32, SystemTextsKeepTheirLineEnd) {
    for (uint32_t code : {ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER, ERROR_NOT_ENOUGH_MEMORY}) {
        std::string text = tarvex::platform::GetSystemErrorText(code);
        // Requires at least one character before the line end, and keeps the subtraction below
        // from wrapping on a short text.
        ASSERT_GE(text.size(), 3u) << code;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << code;
    }
}

TEST(WideToAnsiWin32, CharactersTheCodePageLacksBecomeTheDefaultCharacter) {
    // U+4E2D is in no single-byte code page; the system's default character stands in.
    if (GetACP() >= 874 && GetACP() <= 950) {
        GTEST_SKIP() << "the ANSI code page " << GetACP() << " is a CJK or Thai one";
    }
    EXPECT_EQ(tarvex::platform::WideToAnsi(u"a\u4E2Db"), "a?b");
}

} // namespace
