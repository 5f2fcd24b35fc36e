// HKDF-SHA256 against RFC 5869's test cases (its HMAC comes from the platform).
#include "Hkdf.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "SealTestSupport.h"

namespace tarvex::sealnet {
namespace {

using test::Hex;

// Runs each test vector through both HKDF steps in turn. The extracted prk is compared with the
// expected hex and then fed, as computed, into the expansion, so a wrong extraction shows in the
// okm check too. The decoded length of the expected okm decides how much output is asked for. A
// separate test covers the upper limit on that length.
struct HkdfCase {
    const char* name;
    std::vector<uint8_t> ikm;
    std::vector<uint8_t> salt;
    std::vector<uint8_t> info;
    const char* prk;
    const char* okm;
};

class HkdfRfc5869 : public testing::TestWithParam<HkdfCase> {};

TEST_P(HkdfRfc5869, ExtractAndExpandMatchTheRfc) {
    const HkdfCase& c = GetParam();
    uint8_t prk[32];
    ASSERT_TRUE(HkdfExtract(c.salt.data(), c.salt.size(), c.ikm.data(), c.ikm.size(), prk));
    EXPECT_EQ(std::vector<uint8_t>(prk, prk + 32), Hex(c.prk));
    std::vector<uint8_t> expected = Hex(c.okm);
    std::vector<uint8_t> okm(expected.size());
    // The info in two pieces, as the handshake hands over label and transcript hash.
    size_t half = c.info.size() / 2;
    // The split must not change the result: ten info bytes go in as 5 and 5, and an empty info
    // becomes two ranges of length zero.
    platform::crypto::ByteRange info[] = {{c.info.data(), half},
                                          {c.info.data() + half, c.info.size() - half}};
    ASSERT_TRUE(HkdfExpand(prk, info, 2, okm.data(), okm.size()));
    EXPECT_EQ(okm, expected);
}

// Both ends are included, so Range(0x00, 0x0c) gives 13 bytes. The counter is an int because a
// uint8_t would wrap from 255 to 0 and never get past a "to" of 0xff.
std::vector<uint8_t> Range(int from, int to) {
    std::vector<uint8_t> bytes;
    for (int b = from; b <= to; ++b) {
        bytes.push_back(static_cast<uint8_t>(b));
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, HkdfRfc5869,
    testing::Values(
        HkdfCase{"case1", std::vector<uint8_t>(22, 0x0b), Range(0x00, 0x0c), Range(0xf0, 0xf9),
                 "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
                 "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b88718"
                 "5865"},
        HkdfCase{"case2_long_inputs", Range(0x00, 0x4f), Range(0x60, 0xaf), Range(0xb0, 0xff),
                 "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
                 "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac78272"
                 "71cb41c65e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1"
                 "d87"},
        HkdfCase{"case3_no_salt_no_info",
                 std::vector<uint8_t>(22, 0x0b),
                 {},
                 {},
                 "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
                 "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a"
                 "96c8"}),
    [](const testing::TestParamInfo<HkdfCase>& info) { return std::string(info.param.name); });

TEST(Hkdf, RefusesMoreThan255Blocks) {
    uint8_t prk[32] = {};
    // 8161 bytes, one more than 255 blocks of 32. HKDF numbers its blocks with a single byte
    // starting at 1, so a 256th block has no number.
    std::vector<uint8_t> out(255 * 32 + 1);
    EXPECT_FALSE(HkdfExpand(prk, nullptr, 0, out.data(), out.size()));
}

} // namespace
} // namespace tarvex::sealnet
