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

} // namespace
} // namespace tarvex::velnet
