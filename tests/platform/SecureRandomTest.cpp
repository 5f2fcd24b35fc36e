#include "platform/SecureRandom.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace tarvex::platform {
namespace {

// Every byte of a large request is drawn: each byte value turns up about as often as the others
// (4096 times each in 1 MiB; the bounds are more than ten standard deviations wide), which a fill
// that stops early, repeats a block or leaves zeros cannot reach.
TEST(SecureRandom, FillsEveryByteOfALargeBufferEvenly) {
    std::vector<uint8_t> buffer(1024 * 1024, 0);
    ASSERT_TRUE(FillSecureRandom(buffer.data(), buffer.size()));
    std::vector<int> counts(256, 0);
    for (uint8_t byte : buffer) {
        ++counts[byte];
    }
    for (int value = 0; value < 256; ++value) {
        EXPECT_GT(counts[value], 3300) << "byte value " << value;
        EXPECT_LT(counts[value], 4900) << "byte value " << value;
    }
    // The last bytes too (a loop that handles partial draws must reach the end).
    std::vector<uint8_t> tail(buffer.end() - 64, buffer.end());
    EXPECT_NE(tail, std::vector<uint8_t>(64, 0));
}

TEST(SecureRandom, TwoDrawsDiffer) {
    std::vector<uint8_t> first(32, 0);
    std::vector<uint8_t> second(32, 0);
    ASSERT_TRUE(FillSecureRandom(first.data(), first.size()));
    ASSERT_TRUE(FillSecureRandom(second.data(), second.size()));
    EXPECT_NE(first, second);
}

TEST(SecureRandom, NothingAskedIsSuccess) {
    EXPECT_TRUE(FillSecureRandom(nullptr, 0));
}

} // namespace
} // namespace tarvex::platform
