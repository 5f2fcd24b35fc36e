/*
 * Checks the text that BuildLoadReport makes from a table of measured processes, the terminations
 * it causes, and the byte order of the query and of the reply length. The fixture fills the table
 * through Add, and Report runs the builder against a fake process source; the tests then compare
 * the text and the terminations that the fake recorded. A failure has to be set with
 * FailTermination before Report runs. No kill policy is passed here, so the kill flag alone
 * decides whether reported processes are to be ended.
 */
#include "FakeProcessSource.h"
#include "LoadQueryRequest.h"
#include "LoadReport.h"
#include "TestPlatform.h"

#include "platform/SystemErrorText.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using monitor_test::FakeProcessTable;

struct Entry {
    uint32_t id;
    const char* name;
    int32_t highSamples;
    uint32_t peak;
};

class ReportTest : public testing::Test {
protected:
    void Add(std::initializer_list<Entry> entries) {
        for (const Entry& entry : entries) {
            const ProcessLoadRecord& record =
                m_records.FindOrInsert(ProcessLoadKey{entry.id, entry.id * 10 + 1, entry.name});
            record.HighSamples = entry.highSamples;
            record.PeakPercent = entry.peak;
        }
    }
    std::string Report(uint32_t killFlag) {
        return BuildLoadReport(m_records, killFlag, *m_source);
    }

    ProcessLoadTable m_records;
    // Declared before m_source, which is made from it: members are initialized in order of
    // declaration.
    std::shared_ptr<FakeProcessTable> m_table = std::make_shared<FakeProcessTable>();
    std::unique_ptr<tarvex::platform::ProcessSource> m_source = m_table->MakeSource();
};

TEST_F(ReportTest, EmptyTableReadsSuccess) {
    EXPECT_EQ(Report(0), "Success");
}

TEST_F(ReportTest, ProcessesBelowTwoHighIntervalsAreLeftOut) {
    // Counts of 1, 0 and -1 are all under the limit of two, and a peak of 99% does not make up for
    // it.
    Add({{4, "a.exe", 1, 99}, {5, "b.exe", 0, 0}, {6, "c.exe", -1, 0}});
    EXPECT_EQ(Report(1), "Success");
    EXPECT_TRUE(m_table->Terminations().empty());
}

TEST_F(ReportTest, EntriesInTableOrderWithoutTheLastSemicolon) {
    // Inserted with the highest id first, yet reported by ascending id: 12 before 900.
    Add({{900, "b.exe", 2, 55}, {12, "a.exe", 3, 87}, {13, "quiet.exe", 1, 80}});
    EXPECT_EQ(Report(0), "a.exe - 87% CPU, working;b.exe - 55% CPU, working");
    EXPECT_TRUE(m_table->Terminations().empty());
}

TEST_F(ReportTest, FailedTerminationCarriesTheSystemText) {
    Add({{3, "gone.exe", 2, 60}, {4, "held.exe", 3, 70}, {5, "ok.exe", 2, 90}});
    uint32_t noText = 0x7FFFFFF0; // a code the system has no text for
    ASSERT_EQ(tarvex::platform::GetSystemErrorText(noText), "");
    uint32_t known = monitor_test::NoSuchProcessError();
    std::string text = tarvex::platform::GetSystemErrorText(known);
    ASSERT_FALSE(text.empty());
    m_table->FailTermination(3, known);
    m_table->FailTermination(4, noText);
    // A failure does not stop the loop: ok.exe is still killed. An error without text leaves its
    // entry ending in a colon and a space.
    EXPECT_EQ(Report(1), "gone.exe - 60% CPU, failed to kill: " + text +
                             ";held.exe - 70% CPU, failed to kill: ;ok.exe - 90% CPU, killed");
}

TEST_F(ReportTest, LastEntryLosesOnlyItsSemicolon) {
    Add({{3, "gone.exe", 2, 60}});
    uint32_t code = monitor_test::NoSuchProcessError();
    m_table->FailTermination(3, code);
    // On Windows the system's text ends in a line break, which has to stay; only the semicolon
    // after the last entry goes.
    EXPECT_EQ(Report(7),
              "gone.exe - 60% CPU, failed to kill: " + tarvex::platform::GetSystemErrorText(code));
}

class KillFlagTest : public ReportTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(KillFlagTest, AnyNonZeroFlagTerminatesEachReportedProcessInTableOrder) {
    Add({{30, "c.exe", 2, 40}, {10, "a.exe", 3, 95}, {20, "b.exe", 1, 99}});
    std::string report = Report(GetParam());
    auto terminations = m_table->Terminations();
    ASSERT_EQ(terminations.size(), 2u);
    EXPECT_EQ(terminations[0].id, 10u);
    EXPECT_EQ(terminations[0].createTime, 101); // the measured process, not just its id
    EXPECT_EQ(terminations[1].id, 30u);
    EXPECT_EQ(report, "a.exe - 95% CPU, killed;c.exe - 40% CPU, killed");
}

// Values that a narrower check would miss: 0x100 has a zero low byte, and 0x80000000 is negative
// as a signed 32-bit number.
INSTANTIATE_TEST_SUITE_P(Flags, KillFlagTest,
                         testing::Values(1u, 0xFFFFFFFFu, 0x80000000u, 0x100u));

// Names that a process chose for itself: control characters never reach the report as such.
struct NameCase {
    const char* name;
    const char* shown;
};

class ReportNameTest : public ReportTest, public testing::WithParamInterface<NameCase> {};

TEST_P(ReportNameTest, ControlCharactersInANameAreReplaced) {
    Add({{5, GetParam().name, 2, 70}});
    EXPECT_EQ(Report(0), std::string(GetParam().shown) + " - 70% CPU, working");
}

// One control byte, 0x7F included, becomes one question mark, so the length stays the same: the
// second case holds three. The bytes 0xC3 0xA9 of the accented letter lie above 0x7F and pass
// unchanged.
INSTANTIATE_TEST_SUITE_P(Names, ReportNameTest,
                         testing::Values(NameCase{"evil\nroot - 1% CPU, killed",
                                                  "evil?root - 1% CPU, killed"},
                                         NameCase{"\x1b[2J\x1b]0;owned\x07x", "?[2J?]0;owned?x"},
                                         NameCase{"tab\there\rcr\x7f", "tab?here?cr?"},
                                         // Multibyte text and plain punctuation stay as they are.
                                         NameCase{"caf\xc3\xa9 (1)", "caf\xc3\xa9 (1)"}));

TEST(LoadQueryWire, RequestIsTwoLittleEndianWords) {
    const unsigned char bytes[kLoadQueryRequestSize] = {0x32, 0, 0, 0, 0x01, 0x02, 0x03, 0x84};
    LoadQueryRequest request = DecodeLoadQueryRequest(bytes);
    EXPECT_EQ(request.ThresholdPercent, 50u);
    EXPECT_EQ(request.KillFlag, 0x84030201u);
}

TEST(LoadQueryWire, ReplyLengthIsLittleEndian) {
    // The outer parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(EncodeReplyLength(7), (std::array<unsigned char, 4>{7, 0, 0, 0}));
    EXPECT_EQ(EncodeReplyLength(0x01020304), (std::array<unsigned char, 4>{4, 3, 2, 1}));
}

} // namespace
