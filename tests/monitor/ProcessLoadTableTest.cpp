/*
 * Checks which keys share a record in ProcessLoadTable and in what order the records are visited.
 * FindOrInsert serves both to add a key and to find it again, and iteration then reveals the
 * order. CompareImageNames is also tested directly, since it decides when two spellings count as
 * one name.
 */
#include "ProcessLoadTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Key {
    uint32_t id;
    int64_t createTime;
    const char* name;
};

std::vector<std::string> Listing(const ProcessLoadTable& table) {
    std::vector<std::string> result;
    for (const ProcessLoadRecord& record : table) {
        result.push_back(std::to_string(record.ProcessId) + "/" +
                         std::to_string(record.CreateTime) + "/" + record.ImageName);
    }
    return result;
}

TEST(ProcessLoadTable, IteratesByIdUnsignedThenCreateTimeSignedThenName) {
    ProcessLoadTable table;
    // As a signed number 0x80000000 would come first, and as an unsigned one -3 would come after
    // 100. "A2.exe" goes in after "b.exe" with the same id and time, so only the name can put it
    // ahead.
    for (Key key : {Key{5, 100, "b.exe"}, Key{0x80000000u, 1, "a.exe"}, Key{5, -3, "z.exe"},
                    Key{5, 100, "A2.exe"}, Key{2, 7, "x.exe"}}) {
        table.FindOrInsert(ProcessLoadKey{key.id, key.createTime, key.name});
    }
    EXPECT_EQ(Listing(table), (std::vector<std::string>{"2/7/x.exe", "5/-3/z.exe", "5/100/A2.exe",
                                                        "5/100/b.exe", "2147483648/1/a.exe"}));
}

TEST(ProcessLoadTable, PresentKeyYieldsTheRecordThereWithItsStatistics) {
    ProcessLoadTable table;
    const ProcessLoadRecord& first = table.FindOrInsert(ProcessLoadKey{7, 11, "App.exe"});
    EXPECT_EQ(first.LastCpuTime, 0u);
    EXPECT_EQ(first.HighSamples, 0);
    EXPECT_EQ(first.PeakPercent, 0u);
    // The statistics can be written through a const reference. They are not part of the key, so
    // changing them cannot disturb the order.
    first.HighSamples = 2;
    first.PeakPercent = 40;
    // Names that differ only in letter case meet in one key.
    const ProcessLoadRecord& again = table.FindOrInsert(ProcessLoadKey{7, 11, "APP.EXE"});
    // Equal addresses prove that the second call returned the stored record and not a copy. The
    // record keeps the spelling it was first inserted with.
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(again.ImageName, "App.exe");
    EXPECT_EQ(again.HighSamples, 2);
    EXPECT_EQ(again.PeakPercent, 40u);
}

TEST(ProcessLoadTable, ReusedIdAndSameNameWithOtherIdsAreRecordsOfTheirOwn) {
    ProcessLoadTable table;
    table.FindOrInsert(ProcessLoadKey{9, 100, "worker.exe"});
    table.FindOrInsert(ProcessLoadKey{9, 500, "worker.exe"}); // the id reused by a new process
    table.FindOrInsert(ProcessLoadKey{10, 100, "worker.exe"});
    EXPECT_EQ(Listing(table), (std::vector<std::string>{"9/100/worker.exe", "9/500/worker.exe",
                                                        "10/100/worker.exe"}));
}

struct NameOrder {
    const char* left;
    const char* right;
    int sign;
};

class ImageNameOrder : public testing::TestWithParam<NameOrder> {};

// Only the sign of the result is compared. Swapping the arguments must negate it, as a consistent
// ordering requires.
TEST_P(ImageNameOrder, ComparesBytesWithAsciiLettersFolded) {
    int result = CompareImageNames(GetParam().left, GetParam().right);
    EXPECT_EQ((result > 0) - (result < 0), GetParam().sign);
    int reverse = CompareImageNames(GetParam().right, GetParam().left);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -GetParam().sign);
}

// "Zed" against "apple" shows the folding: as raw bytes 'Z' (0x5A) precedes 'a' (0x61), but folded
// 'z' follows it. A name also sorts after its own prefix.
INSTANTIATE_TEST_SUITE_P(
    Names, ImageNameOrder,
    testing::Values(NameOrder{"notepad.exe", "NOTEPAD.EXE", 0}, NameOrder{"a", "b", -1},
                    NameOrder{"ab", "a", 1}, NameOrder{"", "", 0}, NameOrder{"Zed", "apple", 1},
                    // Letters fold to lower case, so "_" (0x5F) sorts before every letter.
                    NameOrder{"_x", "Ax", -1},
                    // Bytes above 0x7F have no case here and compare as unsigned values.
                    NameOrder{"\xC3\xA9", "\xC3\x89", 1}, NameOrder{"\xE4", "z", 1}));

} // namespace
