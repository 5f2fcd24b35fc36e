/*
 * Checks adding a name to, and removing it from, a list of zero-terminated names held as raw
 * bytes. Both suites share ListCase and compare the result byte for byte, so the zeros between and
 * after the names count as much as the names do.
 */
#include <gtest/gtest.h>

#include <string>

#include "EventSourceList.h"

namespace {

// Built from the string's full length, so zeros inside the text are kept.
std::vector<char> Bytes(const std::string& text) {
    return std::vector<char>(text.begin(), text.end());
}
std::string Text(const std::vector<char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

struct ListCase {
    const char* label;
    std::string before;
    bool changes;
    // Looked at only when `changes` is true.
    std::string after;
};

class SourcesListAdd : public ::testing::TestWithParam<ListCase> {};

TEST_P(SourcesListAdd, AppendsOnceByteForByte) {
    const ListCase& c = GetParam();
    // A marker that shows the output is left alone when the function returns false.
    std::vector<char> updated = Bytes("untouched");
    EXPECT_EQ(AddToSourcesList(Bytes(c.before), "Tarvex", updated), c.changes) << c.label;
    EXPECT_EQ(Text(updated), c.changes ? c.after : std::string("untouched")) << c.label;
}

using namespace std::string_literals;

// The s suffix keeps the zeros inside a literal; a plain C string would end at the first. Adding
// puts "Tarvex" and its zero before the closing zero, so the 17 bytes of "two names" become 24.
// Without a closing zero none is added, and a last name lacking its own zero is refused.
INSTANTIATE_TEST_SUITE_P(
    Lists, SourcesListAdd,
    ::testing::Values(
        ListCase{"two names", "Application\0WSH\0\0"s, true, "Application\0WSH\0Tarvex\0\0"s},
        ListCase{"already listed", "Application\0Tarvex\0WSH\0\0"s, false, ""},
        ListCase{"listed last", "Application\0Tarvex\0\0"s, false, ""},
        ListCase{"other case is another name", "tarvex\0\0"s, true, "tarvex\0Tarvex\0\0"s},
        ListCase{"longer name that starts the same", "TarvexOld\0\0"s, true,
                 "TarvexOld\0Tarvex\0\0"s},
        ListCase{"empty list", "\0"s, true, "Tarvex\0\0"s},
        ListCase{"empty value", ""s, true, "Tarvex\0"s},
        ListCase{"list without its closing empty text", "WSH\0"s, true, "WSH\0Tarvex\0"s},
        ListCase{"last name without its zero", "WSH"s, false, ""}));

class SourcesListRemove : public ::testing::TestWithParam<ListCase> {};

TEST_P(SourcesListRemove, DropsEveryOccurrence) {
    const ListCase& c = GetParam();
    std::vector<char> updated = Bytes("untouched");
    EXPECT_EQ(RemoveFromSourcesList(Bytes(c.before), "Tarvex", updated), c.changes) << c.label;
    EXPECT_EQ(Text(updated), c.changes ? c.after : std::string("untouched")) << c.label;
}

// Unlike adding, removing accepts a last name without its zero. Taking out the only name leaves
// the closing zero, not an empty value.
INSTANTIATE_TEST_SUITE_P(
    Lists, SourcesListRemove,
    ::testing::Values(
        ListCase{"in the middle", "Application\0Tarvex\0WSH\0\0"s, true, "Application\0WSH\0\0"s},
        // Twice listed: both go, and the value is shorter by twice the name and its zero.
        ListCase{"twice", "Tarvex\0A\0Tarvex\0\0"s, true, "A\0\0"s},
        ListCase{"only name", "Tarvex\0\0"s, true, "\0"s},
        ListCase{"not listed", "Application\0WSH\0\0"s, false, ""},
        ListCase{"other case stays", "TARVEX\0\0"s, false, ""},
        ListCase{"empty list", "\0"s, false, ""}, ListCase{"empty value", ""s, false, ""},
        ListCase{"last name without its zero", "A\0Tarvex"s, true, "A\0"s}));

} // namespace
