// The key identifier's CRC-32, against published check values; the bitwise reference of the other
// tests is held to the same values.
#include "Crc32.h"
#include "KestrelHarness.h"

namespace tarvex::cipher::test {
namespace {

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct CrcCase {
    const char* name;
    Bytes data;
    uint32_t crc;
};

// Leaves out the terminating null, so "abc" gives three bytes.
Bytes Text(const char* text) {
    return Bytes(text, text + std::char_traits<char>::length(text));
}

// Byte n holds n modulo 256, so a length of 256 gives each byte value exactly once, in rising
// order.
Bytes Counting(size_t length) {
    Bytes out(length);
    for (size_t n = 0; n < length; ++n) {
        out[n] = static_cast<uint8_t>(n);
    }
    return out;
}

const CrcCase kCrcCases[] = {
    {"Empty", Bytes(), 0x00000000u},
    {"CheckValue", Text("123456789"), 0xCBF43926u},
    {"OneLetter", Text("a"), 0xE8B7BE43u},
    {"ThreeLetters", Text("abc"), 0x352441C2u},
    {"Sentence", Text("The quick brown fox jumps over the lazy dog"), 0x414FA339u},
    {"AllByteValues", Counting(256), 0x29058C73u},
    {"ZeroKey", Bytes(256, 0), 0x0D968558u},
};

class Crc32Test : public ::testing::TestWithParam<CrcCase> {};

// Checks the library's CRC and the tests' bitwise one separately against the same constant, so a
// failure shows which of them is wrong.
TEST_P(Crc32Test, MatchesThePublishedValue) {
    const CrcCase& c = GetParam();
    EXPECT_EQ(Crc32(c.data.data(), c.data.size()), c.crc);
    EXPECT_EQ(ReferenceCrc32(c.data), c.crc);
}

INSTANTIATE_TEST_SUITE_P(Values, Crc32Test, ::testing::ValuesIn(kCrcCases),
                         [](const ::testing::TestParamInfo<CrcCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace tarvex::cipher::test
