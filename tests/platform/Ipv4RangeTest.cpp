// The strict IPv4 reader that the kill policy's peer list and the transports' allow-list share;
// what each list makes of a refused entry is tested with the list.
#include "platform/Ipv4Range.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace tarvex::platform {
namespace {

constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

constexpr uint32_t kUntouched = 0xDEADBEEF;

struct ReadCase {
    const char* name;
    std::string text;
    bool isRange;     // ReadIpv4Range takes it
    uint32_t network; // then: the network, host bits dropped
    uint32_t mask;    // and the mask
    bool isAddress;   // ReadIpv4Address takes it too (then as network)
};

ReadCase Refused(const char* name, std::string text) {
    return ReadCase{name, std::move(text), false, 0, 0, false};
}

class Ipv4Read : public testing::TestWithParam<ReadCase> {};

TEST_P(Ipv4Read, TakesExactlyTheStrictForms) {
    const ReadCase& c = GetParam();
    Ipv4Range range{kUntouched, kUntouched};
    ASSERT_EQ(ReadIpv4Range(c.text, range), c.isRange) << '"' << c.text << '"';
    if (c.isRange) {
        EXPECT_EQ(range.network, c.network);
        EXPECT_EQ(range.mask, c.mask);
    } else {
        EXPECT_EQ(range.network, kUntouched) << "a refused entry leaves the range alone";
        EXPECT_EQ(range.mask, kUntouched);
    }
    uint32_t address = kUntouched;
    ASSERT_EQ(ReadIpv4Address(c.text, address), c.isAddress) << '"' << c.text << '"';
    EXPECT_EQ(address, c.isAddress ? c.network : kUntouched);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Ipv4Read,
    testing::Values(
        ReadCase{"Address", "192.168.1.20", true, Ip(192, 168, 1, 20), 0xFFFFFFFF, true},
        ReadCase{"Lowest", "0.0.0.0", true, 0, 0xFFFFFFFF, true},
        ReadCase{"Highest", "255.255.255.255", true, 0xFFFFFFFF, 0xFFFFFFFF, true},
        // Leading zeros are decimal, never octal; a part still has at most three digits.
        ReadCase{"LeadingZerosAreDecimal", "010.001.000.009", true, Ip(10, 1, 0, 9), 0xFFFFFFFF,
                 true},
        Refused("FourDigitPart", "0010.0.0.1"), Refused("PartOf256", "1.2.3.256"),
        Refused("FirstPartOf256", "256.0.0.1"), Refused("PartOf999", "1.999.3.4"),
        Refused("ThreeParts", "1.2.3"), Refused("FiveParts", "1.2.3.4.5"),
        Refused("TrailingDot", "1.2.3.4."), Refused("LeadingDot", ".1.2.3.4"),
        Refused("EmptyPart", "1..3.4"), Refused("Empty", ""), Refused("LeadingBlank", " 1.2.3.4"),
        Refused("TrailingBlank", "1.2.3.4 "), Refused("BlankInside", "1.2. 3.4"),
        Refused("TrailingTab", "1.2.3.4\t"), Refused("Sign", "+1.2.3.4"),
        Refused("NegativePart", "1.2.3.-4"), Refused("Hexadecimal", "0x7f.0.0.1"),
        Refused("Name", "localhost"), Refused("Ipv6", "::1"),
        Refused("NulInside", std::string("1.2.3.4\0", 8)),
        // Ranges: the prefix length drops the host bits; the address reader refuses them all.
        ReadCase{"Range", "10.1.2.3/16", true, Ip(10, 1, 0, 0), 0xFFFF0000, false},
        ReadCase{"WholeSpace", "203.0.113.9/0", true, 0, 0, false},
        ReadCase{"OneAddress", "203.0.113.9/32", true, Ip(203, 0, 113, 9), 0xFFFFFFFF, false},
        ReadCase{"OddLength", "172.31.255.255/12", true, Ip(172, 16, 0, 0), 0xFFF00000, false},
        ReadCase{"LengthWithLeadingZero", "10.9.9.9/08", true, Ip(10, 0, 0, 0), 0xFF000000, false},
        Refused("LengthOf33", "1.2.3.4/33"), Refused("LengthOf99", "1.2.3.4/99"),
        Refused("SlashAlone", "1.2.3.4/"), Refused("SlashOnly", "/"),
        Refused("ThreeDigitLength", "1.2.3.4/008"), Refused("NegativeLength", "1.2.3.4/-1"),
        Refused("TwoSlashes", "1.2.3.4/8/8"), Refused("DoubleSlash", "1.2.3.4//8"),
        Refused("BlankBeforeLength", "1.2.3.4/ 8"), Refused("BlankAfterLength", "1.2.3.4/8 "),
        Refused("BlankBeforeSlash", "1.2.3.4 /8"), Refused("DotInLength", "1.2.3.4/8."),
        Refused("TrailingDotBeforeSlash", "1.2.3.4./8"),
        Refused("BadAddressInRange", "1.2.3.256/24"), Refused("ShortAddressInRange", "10.1/16"),
        Refused("NoAddress", "/8")),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

} // namespace
} // namespace tarvex::platform
