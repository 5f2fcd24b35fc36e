#include <gtest/gtest.h>

#include "AllowList.h"

namespace tarvex::velnet {
namespace {

constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

TEST(AllowList, EmptyOrBlankLetsEveryoneIn) {
    AllowList list;
    list.Parse("");
    EXPECT_FALSE(list.IsRestricted());
    EXPECT_TRUE(list.Allows(Ip(8, 8, 8, 8)));
    list.Parse("  , \t ,");
    EXPECT_FALSE(list.IsRestricted());
    EXPECT_TRUE(list.Allows(Ip(1, 2, 3, 4)));
}

TEST(AllowList, AddressesAndRangesSeparatedByBlanksOrCommas) {
    AllowList list;
    list.Parse("127.0.0.1, 10.0.0.0/8\t192.168.1.0/24,172.16.0.0/12");
    EXPECT_TRUE(list.IsRestricted());
    EXPECT_EQ(list.InvalidEntries(), 0u);
    EXPECT_TRUE(list.Allows(Ip(127, 0, 0, 1)));
    EXPECT_FALSE(list.Allows(Ip(127, 0, 0, 2)));
    EXPECT_TRUE(list.Allows(Ip(10, 255, 1, 2)));
    EXPECT_FALSE(list.Allows(Ip(11, 0, 0, 1)));
    EXPECT_TRUE(list.Allows(Ip(192, 168, 1, 200)));
    EXPECT_FALSE(list.Allows(Ip(192, 168, 2, 1)));
    EXPECT_TRUE(list.Allows(Ip(172, 31, 255, 255)));
    EXPECT_FALSE(list.Allows(Ip(172, 32, 0, 0)));
}

TEST(AllowList, HostBitsInARangeAreIgnoredAndSlashZeroMatchesAll) {
    AllowList list;
    list.Parse("10.1.2.3/16");
    EXPECT_TRUE(list.Allows(Ip(10, 1, 99, 99)));
    list.Parse("0.0.0.0/0");
    EXPECT_TRUE(list.Allows(Ip(203, 0, 113, 9)));
}

TEST(AllowList, MistakesMatchNothingAndNeverLiftTheRestriction) {
    AllowList list;
    list.Parse("10.0.0.x 256.1.1.1 1.2.3 1.2.3.4/33 1.2.3.4/ 01234.1.1.1 host.example");
    EXPECT_TRUE(list.IsRestricted());
    EXPECT_EQ(list.InvalidEntries(), 7u);
    EXPECT_FALSE(list.Allows(Ip(10, 0, 0, 1)));
    EXPECT_FALSE(list.Allows(Ip(1, 2, 3, 4)));
    list.Parse("garbage 127.0.0.1");
    EXPECT_TRUE(list.Allows(Ip(127, 0, 0, 1)));
    EXPECT_FALSE(list.Allows(Ip(127, 0, 0, 9)));
}

// A list that may have been cut where it was read: its last entry counts for nothing, so the cut
// list never lets in more than the whole one would.
struct CutCase {
    const char* text;
    bool cut;
    uint32_t peer;
    bool allowed;
    const char* cutEntry;
};

class AllowListCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(AllowListCut, LastEntryOfACutListMatchesNothing) {
    const CutCase& c = GetParam();
    AllowList list;
    list.Parse(c.text, c.cut);
    EXPECT_TRUE(list.IsRestricted());
    EXPECT_EQ(list.Allows(c.peer), c.allowed) << c.text;
    EXPECT_EQ(list.CutEntry(), c.cutEntry) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, AllowListCut,
    ::testing::Values(
        // "10.1.2.0/24" cut to "10.1.2.0/2": as read, 10.200.0.1 would be in.
        CutCase{"192.168.0.0/16 10.1.2.0/2", true, Ip(10, 200, 0, 1), false, "10.1.2.0/2"},
        CutCase{"192.168.0.0/16 10.1.2.0/2", false, Ip(10, 200, 0, 1), true, ""},
        // The entries before the cut one still count.
        CutCase{"192.168.0.0/16 10.1.2.0/2", true, Ip(192, 168, 7, 7), true, "10.1.2.0/2"},
        // A separator at the end: the cut fell between entries, the last one is whole.
        CutCase{"192.168.0.0/16 10.1.2.0/24,", true, Ip(10, 1, 2, 9), true, ""},
        // Only one entry, cut: nobody is let in, the restriction stands.
        CutCase{"127.0.0.1/3", true, Ip(127, 0, 0, 1), false, "127.0.0.1/3"},
        // Only separators before the cut: the entries behind it were lost, so the list stays a
        // restriction that lets nobody in rather than an empty list that lets everyone in.
        CutCase{" ,, ,,,  ,", true, Ip(10, 0, 0, 1), false, ""}));

} // namespace
} // namespace tarvex::velnet
