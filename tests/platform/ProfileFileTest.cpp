// One table of cases for the profile reader and one for the writer. The Windows build runs them
// against the system's profile functions (Wine's, under test), the Linux build against our own
// reader and writer, so the system's behaviour checks ours.
#include "FileSizeLimit.h"
#include "ScratchDirectory.h"
#include "platform/ModulePath.h"
#include "platform/ProfileFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace tarvex::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDirectory;

// The Windows build has the system's functions behind the interface; they rewrite the whole file
// in place, so what our writer promises about layout and replacement is not theirs to keep.
bool UsesSystemFunctions() {
    return PathSeparator() == '\\';
}

constexpr const char* kWholeFileSkip =
    "the system's profile writer rewrites the whole file in place; layout and atomic replacement "
    "are promises of our own writer";

void WriteBytes(const std::string& path, const std::string& content) {
    // Binary mode keeps "\r\n" and "\x1A" as the case gives them; in text mode Windows would write
    // "\n" as "\r\n" and the line-break cases would test something else.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string ReadBytes(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so a caller who must tell a missing
    // file from an empty one has to ask fs::exists.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs through a to z and starts over, so Letters(28) ends in "zab". A shorter call gives the
// start of a longer one, which lets a cut value be compared with Letters(259).
std::string Letters(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    return text;
}

std::vector<std::string> DirectoryEntries(const fs::path& directory) {
    // The order is whatever the file system gives. The callers expect at most one name, so they
    // can compare without sorting.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Where the profile path points.
enum class Place {
    File,            // the file holds the case's content
    NoFile,          // the directory exists, the file does not
    NoDirectory,     // the file's directory does not exist
    DirectoryIsFile, // the path's directory part is a regular file
    PathIsDirectory, // the path names a directory
};

// Builds the surroundings for one case and returns the path to hand to the reader or writer. Only
// Place::File puts the content on disk; for the other places the content is ignored. The two
// places with a missing or unusable directory return a path that cannot be created as it stands.
std::string PreparePath(const ScratchDirectory& scratch, Place place, const char* content) {
    switch (place) {
    case Place::File:
        // Null content still makes a file, an empty one; a missing file is asked for with
        // Place::NoFile.
        WriteBytes(scratch.File("settings.ini"), content ? content : "");
        return scratch.File("settings.ini");
    case Place::NoFile:
        return scratch.File("settings.ini");
    case Place::NoDirectory:
        return (scratch.Path() / "missing" / "settings.ini").string();
    case Place::DirectoryIsFile:
        WriteBytes(scratch.File("plain"), "x");
        return (scratch.Path() / "plain" / "settings.ini").string();
    case Place::PathIsDirectory:
        fs::create_directory(scratch.Path() / "settings.ini");
        return scratch.File("settings.ini");
    }
    return std::string();
}

// One row is read twice, as a string and as a number, from the same file. The pointer members must
// be null or point to text that outlives the table, while the content and the expected text are
// owned by the row.
struct ReadCase {
    std::string name;
    std::string content;
    Place place;
    const char* section;
    const char* key;
    const char* defaultText;
    std::string expectedText;
    int32_t defaultNumber;
    int32_t expectedNumber;
};

// A value in "[S] K=value" read both ways, with "d" and 5 as the defaults.
ReadCase Number(std::string name, const std::string& value, std::string text, int32_t number) {
    // Number("Negative", "-7", "-7", -7) puts "K=-7" in the file and expects the string "-7" and
    // the integer -7. The default 5 tells two outcomes apart: 0 means a value without usable
    // digits, 5 means the value counted as missing.
    return {
        std::move(name), "[S]\nK=" + value + "\n", Place::File, "S", "K", "d", std::move(text), 5,
        number};
}

// In the rows for text, a value such as "value" gives the number 0, because it is there but starts
// with no digit, while an empty one gives the default 5. Numbers wrap at 32 bits: 4294967297 is
// 2^32 + 1 and reads as 1, 2147483648 reads as INT32_MIN, and -2147483649 as INT32_MAX. Leading
// zeros stay decimal, so "010" is 10; octal needs "0o".
std::vector<ReadCase> ReadCases() {
    // Built once for the length rows, which take 258, 259 or all 300 of the letters. The rows copy
    // the text into strings of their own, so this one may be local.
    const std::string letters300 = Letters(300);
    // Static because the row stores c_str() in a const char* member. A local string would be gone
    // when the tests run, long after this function has returned.
    static const std::string defaultOf300(300, 'd'); // the table keeps a pointer to it
    // How a default is treated depends on what is missing. With only the file absent, a default in
    // quotes loses them, so 'x' gives x. With the directory absent or the path naming a directory,
    // "q" keeps its quotes and just the closing space goes. Closing spaces of a default are
    // dropped, except that one made only of spaces keeps a single space; a closing tab stays.
    return {
        // Names
        {"ExactNames", "[General]\nKey=value\n", Place::File, "General", "Key", "def", "value", 5,
         0},
        {"CaseOfNamesIgnored", "[GENERAL]\nkey=value\n", Place::File, "general", "KEY", "def",
         "value", 5, 0},
        {"KeyWithBlanksInside", "[General]\nTransport DLL path=C:\\x.dll\n", Place::File, "General",
         "transport dll path", "def", "C:\\x.dll", 5, 0},
        {"InnerBlanksOfNameMatter", "[General]\nTransport  DLL path=x\n", Place::File, "General",
         "Transport DLL path", "def", "def", 5, 5},
        {"QueryNamesTrimmed", "[General]\nKey=v\n", Place::File, " General ", "\tKey ", "def", "v",
         5, 0},
        {"EmptyKeyName", "[General]\n=x\n", Place::File, "General", "", "def", "x", 5, 0},
        {"NamelessSectionHoldsLinesBeforeFirstHeader", "Key=top\n[General]\n", Place::File, "",
         "Key", "def", "top", 5, 0},
        // Missing pieces
        {"MissingFile", "", Place::NoFile, "General", "Key", "def", "def", 5, 5},
        {"MissingFileQuotedDefault", "", Place::NoFile, "General", "Key", "'x'", "x", 5, 5},
        {"MissingDirectoryDefaultAsItStands", "", Place::NoDirectory, "General", "Key", "\"q\" ",
         "\"q\"", 5, 5},
        {"DirectoryPartIsFile", "", Place::DirectoryIsFile, "General", "Key", "\"q\"", "\"q\"", -2,
         -2},
        {"PathIsDirectory", "", Place::PathIsDirectory, "General", "Key", "\"q\"", "\"q\"", 7, 7},
        {"EmptyFile", "", Place::File, "General", "Key", "def", "def", 5, 5},
        {"MissingSection", "[Other]\nKey=1\n", Place::File, "General", "Key", "def", "def", 5, 5},
        {"MissingKey", "[General]\nOther=1\n", Place::File, "General", "Key", "def", "def", 5, 5},
        {"KeyOfOtherSectionNotSeen", "[Other]\nKey=1\n[General]\nA=2\n", Place::File, "General",
         "Key", "def", "def", 5, 5},
        {"LinesBeforeFirstSectionNotInIt", "Key=top\n[General]\n", Place::File, "General", "Key",
         "def", "def", 5, 5},
        {"KeyWithoutEquals", "[General]\nKey\n", Place::File, "General", "Key", "def", "def", 5, 5},
        {"NegativeDefault", "", Place::NoFile, "General", "Key", nullptr, "", -3, -3},
        // Blanks
        {"BlanksAroundEverything", "  [ General ]  \n   Key   =   va lue   \n", Place::File,
         "General", "Key", "def", "va lue", 5, 0},
        {"TabsVerticalTabsFormFeeds", "[General]\n\tKey\v=\f\t v\t\v\n", Place::File, "General",
         "Key", "def", "v", 5, 0},
        {"EmptyValueIsNotTheDefault", "[General]\nKey=\n", Place::File, "General", "Key", "def", "",
         5, 5},
        {"BlankValue", "[General]\nKey=   \n", Place::File, "General", "Key", "def", "", 5, 5},
        {"DefaultTrailingSpacesDropped", "", Place::NoFile, "General", "Key", "d  ", "d", 5, 5},
        {"DefaultLeadingSpacesKept", "", Place::NoFile, "General", "Key", "  d", "  d", 5, 5},
        {"DefaultOfSpacesKeepsOne", "", Place::NoFile, "General", "Key", "   ", " ", 5, 5},
        {"DefaultTrailingTabKept", "", Place::NoFile, "General", "Key", "d\t", "d\t", 5, 5},
        // Quotes
        {"DoubleQuotesDropped", "[General]\nKey=\"quoted\"\n", Place::File, "General", "Key", "def",
         "quoted", 5, 0},
        {"SingleQuotesDropped", "[General]\nKey='quoted'\n", Place::File, "General", "Key", "def",
         "quoted", 5, 0},
        {"MismatchedQuotesKept", "[General]\nKey=\"quoted'\n", Place::File, "General", "Key", "def",
         "\"quoted'", 5, 0},
        {"LoneQuoteKept", "[General]\nKey=\"\n", Place::File, "General", "Key", "def", "\"", 5, 0},
        {"InnerQuotesKept", "[General]\nKey=a\"b\"\n", Place::File, "General", "Key", "def",
         "a\"b\"", 5, 0},
        {"BlanksInsideQuotesKept", "[General]\nKey= \" x \" \n", Place::File, "General", "Key",
         "def", " x ", 5, 0},
        {"EmptyQuotes", "[General]\nKey=\"\"\n", Place::File, "General", "Key", "def", "", 5, 5},
        {"OnePairOnly", "[General]\nKey=''''\n", Place::File, "General", "Key", "def", "''", 5, 0},
        {"QuotedDefault", "[General]\n", Place::File, "General", "Key", "\"dq\"", "dq", 5, 5},
        // Structure
        {"CommentLineIsNotTheKey", "[General]\n;Key=c\nKey=v\n", Place::File, "General", "Key",
         "def", "v", 5, 0},
        {"CommentedKeyReadsAsMissing", "[General]\n;Key=c\n", Place::File, "General", "Key", "def",
         "def", 5, 5},
        {"LinesBeforeFirstSection", "Key=top\n[General]\nKey=v\n", Place::File, "General", "Key",
         "def", "v", 5, 0},
        {"DuplicateKeyFirstWins", "[General]\nKey=first\nKey=second\n", Place::File, "General",
         "Key", "def", "first", 5, 0},
        {"DuplicateSectionFirstWins", "[General]\nKey=first\n[general]\nKey=second\n", Place::File,
         "General", "Key", "def", "first", 5, 0},
        {"OnlyFirstOfDuplicateSectionsSearched", "[General]\nA=1\n[General]\nKey=second\n",
         Place::File, "General", "Key", "def", "def", 5, 5},
        {"CrLf", "[General]\r\nKey=value\r\n", Place::File, "General", "Key", "def", "value", 5, 0},
        {"CrOnly", "[General]\rKey=value\r", Place::File, "General", "Key", "def", "value", 5, 0},
        {"NoFinalLineBreak", "[General]\nKey=value", Place::File, "General", "Key", "def", "value",
         5, 0},
        {"Utf8MarkSkipped", "\xEF\xBB\xBF[General]\nKey=v\n", Place::File, "General", "Key", "def",
         "v", 5, 0},
        {"DosEndOfFileIsBlank", "[General]\nKey=v\x1A\n", Place::File, "General", "Key", "def", "v",
         5, 0},
        {"EqualsInValue", "[General]\nKey=a=b\n", Place::File, "General", "Key", "def", "a=b", 5,
         0},
        {"TextAfterHeaderIgnored", "[General] junk\nKey=v\n", Place::File, "General", "Key", "def",
         "v", 5, 0},
        {"HeaderEndsAtLastBracket", "[Gen]eral]\nKey=v\n", Place::File, "Gen]eral", "Key", "def",
         "v", 5, 0},
        {"UnclosedHeaderIsNoSection", "[General\nKey=v\n", Place::File, "General", "Key", "def",
         "def", 5, 5},
        // Length
        {"ValueCutTo259", "[General]\nKey=" + letters300 + "\n", Place::File, "General", "Key",
         "def", letters300.substr(0, 259), 5, 0},
        {"QuotedLongValueCutTo259", "[General]\nKey=\"" + letters300 + "\"\n", Place::File,
         "General", "Key", "def", letters300.substr(0, 259), 5, 0},
        {"Quoted258FitsWhole", "[General]\nKey=\"" + letters300.substr(0, 258) + "\"\n",
         Place::File, "General", "Key", "def", letters300.substr(0, 258), 5, 0},
        // The closing quote of a 259-character value falls off the buffer; the system still drops
        // one character for it.
        {"Quoted259LosesLastCharacter", "[General]\nKey=\"" + letters300.substr(0, 259) + "\"\n",
         Place::File, "General", "Key", "def", letters300.substr(0, 258), 5, 0},
        {"DefaultCutTo259", "", Place::NoFile, "General", "Key", defaultOf300.c_str(),
         defaultOf300.substr(0, 259), 5, 5},
        // Numbers
        Number("Decimal", "42", "42", 42),
        Number("Negative", "-7", "-7", -7),
        Number("ExplicitPlus", "+7", "+7", 7),
        Number("SignThenBlank", "- 7", "- 7", 0),
        Number("TwoSigns", "--5", "--5", 0),
        Number("SignAlone", "-", "-", 0),
        Number("Letters", "abc", "abc", 0),
        Number("NumberThenLetters", "12abc", "12abc", 12),
        Number("NumberThenBlank", "12 34", "12 34", 12),
        Number("Fraction", "1.5", "1.5", 1),
        Number("LeadingZero", "010", "010", 10),
        Number("HexPrefix", "0x10", "0x10", 16),
        Number("HexDigitsEitherCase", "0xfF", "0xfF", 255),
        Number("UpperHexPrefixIsNoPrefix", "0X10", "0X10", 0),
        Number("HexPrefixAlone", "0x", "0x", 0),
        Number("BinaryPrefix", "0b11", "0b11", 3),
        Number("OctalPrefix", "0o17", "0o17", 15),
        Number("QuotedNumber", "\"42\"", "42", 42),
        Number("BlanksInsideQuotes", "\"  -7\"", "  -7", -7),
        Number("WrapsAt32Bits", "4294967297", "4294967297", 1),
        Number("TwoToThe31", "2147483648", "2147483648", INT32_MIN),
        Number("AllOnes", "4294967295", "4294967295", -1),
        Number("BelowInt32Min", "-2147483649", "-2147483649", INT32_MAX),
        // Integers come through 29 characters: the last digit of the first falls off.
        Number("ReadThrough29Characters", std::string(29, '0') + "12", std::string(29, '0') + "12",
               0),
        Number("ReadThrough29CharactersKeepsOne", std::string(28, '0') + "12",
               std::string(28, '0') + "12", 1),
        Number("EmptyNumberIsDefault", "", "", 5),
    };
}

// ::testing needs its leading colons: this namespace has a testing of its own, from the helper
// headers, and the plain name would find that one. The instantiated suite is called
// Cases/ProfileRead, so it does not clash with the plain TEST(ProfileRead, ...) below.
class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, StringAndNumber) {
    const ReadCase& c = GetParam();
    ScratchDirectory scratch;
    std::string path = PreparePath(scratch, c.place, c.content.c_str());
    EXPECT_EQ(ReadProfileString(path, c.section, c.key, c.defaultText), c.expectedText);
    EXPECT_EQ(ReadProfileInt(path, c.section, c.key, c.defaultNumber), c.expectedNumber);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileRead, ::testing::ValuesIn(ReadCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                             // The row's name becomes part of the test's name, so it has to be
                             // unique in the table and made of letters, digits or underscores.
                             return info.param.name;
                         });

TEST(ProfileRead, NullNamesGiveTheDefault) {
    ScratchDirectory scratch;
    std::string path = scratch.File("settings.ini");
    // The file does hold the key, so the default can only come from the null name. The Windows
    // function answers a null section or key with a list of names instead; the interface here does
    // not pass that on.
    WriteBytes(path, "[General]\nKey=v\n");
    EXPECT_EQ(ReadProfileString(path, nullptr, "Key", "def"), "def");
    EXPECT_EQ(ReadProfileString(path, "General", nullptr, "def"), "def");
    EXPECT_EQ(ReadProfileInt(path, nullptr, "Key", 9), 9);
}

// The writer's table. Every case is read back through the reader on both platforms; the file's
// exact bytes are what our writer leaves (checked on Windows too where the file must stay as it
// was).
struct Expect {
    const char* section;
    const char* key;
    const char* value; // null: reads as missing
};

// A null key asks for removal of the whole section and a null value for removal of the key; a null
// section is refused. The reads are checked on both platforms, the file's bytes in full only where
// the layout is ours.
struct WriteCase {
    std::string name;
    const char* initial; // null: no file before the write
    Place place;
    const char* section;
    const char* key;
    const char* value;
    // What WriteProfileString must return. Removing something that is not there counts as success,
    // as the row NullValueOnMissingFileMakesNoFile shows.
    bool result;
    std::vector<Expect> reads;
    const char* file; // the file's bytes afterwards; null: no file
};

std::vector<WriteCase> WriteCases() {
    return {
        {"NewFile",
         nullptr,
         Place::NoFile,
         "General",
         "Key",
         "value",
         true,
         {{"General", "Key", "value"}},
         "[General]\nKey=value\n"},
        {"NewSection",
         "[A]\nx=1\n",
         Place::File,
         "General",
         "Key",
         "value",
         true,
         {{"A", "x", "1"}, {"General", "Key", "value"}},
         "[A]\nx=1\n\n[General]\nKey=value\n"},
        {"NewSectionAfterLastLineWithoutBreak",
         "[A]\r\nx=1",
         Place::File,
         "B",
         "k",
         "v",
         true,
         {{"A", "x", "1"}, {"B", "k", "v"}},
         "[A]\r\nx=1\n\n[B]\nk=v\n"},
        {"NewSectionAfterBlankLine",
         "[A]\nx=1\n\n",
         Place::File,
         "B",
         "k",
         "v",
         true,
         {{"A", "x", "1"}, {"B", "k", "v"}},
         "[A]\nx=1\n\n[B]\nk=v\n"},
        {"NewKeyInExistingSection",
         "[General]\nA=1\n\n[B]\nb=2\n",
         Place::File,
         "General",
         "Key",
         "value",
         true,
         {{"General", "A", "1"}, {"General", "Key", "value"}, {"B", "b", "2"}},
         "[General]\nA=1\nKey=value\n\n[B]\nb=2\n"},
        {"NewKeyAfterCommentBeforeBlankLines",
         "[General]\nA=1\n;end\n\n\n[B]\n",
         Place::File,
         "General",
         "Key",
         "v",
         true,
         {{"General", "Key", "v"}, {"General", "A", "1"}},
         "[General]\nA=1\n;end\nKey=v\n\n\n[B]\n"},
        {"NewKeyAfterLastLineWithoutBreak",
         "[General]\nA=1",
         Place::File,
         "General",
         "Key",
         "v",
         true,
         {{"General", "A", "1"}, {"General", "Key", "v"}},
         "[General]\nA=1\nKey=v\n"},
        {"NewKeyInCrLfFileEndsInLf",
         "[General]\r\nA=1\r\n",
         Place::File,
         "General",
         "Key",
         "v",
         true,
         {{"General", "A", "1"}, {"General", "Key", "v"}},
         "[General]\r\nA=1\r\nKey=v\n"},
        {"NewKeyInEmptySection",
         "[General]\n[B]\nb=2\n",
         Place::File,
         "General",
         "Key",
         "v",
         true,
         {{"General", "Key", "v"}, {"B", "b", "2"}},
         "[General]\nKey=v\n[B]\nb=2\n"},
        {"ReplaceKeepsEveryOtherByte",
         "; settings\r\n[General]\r\n  Key  =  old  \r\n;c\r\n[B]\r\n b = 2 \r\n",
         Place::File,
         "general",
         "KEY",
         "new",
         true,
         {{"General", "Key", "new"}, {"B", "b", "2"}},
         "; settings\r\n[General]\r\n  Key  =  new  \r\n;c\r\n[B]\r\n b = 2 \r\n"},
        {"ReplaceIgnoresCaseAddsNoDuplicate",
         "[GENERAL]\nKEY=old\n",
         Place::File,
         "General",
         "Key",
         "new",
         true,
         {{"general", "key", "new"}},
         "[GENERAL]\nKEY=new\n"},
        {"ReplaceLongerAndShorter",
         "[General]\nKey=a rather long old value\nNext=1\n",
         Place::File,
         "General",
         "Key",
         "x",
         true,
         {{"General", "Key", "x"}, {"General", "Next", "1"}},
         "[General]\nKey=x\nNext=1\n"},
        {"ReplaceInFirstOfDuplicateSections",
         "[General]\nA=1\n[General]\nKey=old\n",
         Place::File,
         "General",
         "Key",
         "new",
         true,
         {{"General", "Key", "new"}},
         "[General]\nA=1\nKey=new\n[General]\nKey=old\n"},
        {"KeyWithoutEqualsGetsValue",
         "[General]\nKey\n",
         Place::File,
         "General",
         "Key",
         "v",
         true,
         {{"General", "Key", "v"}},
         "[General]\nKey=v\n"},
        {"SameValueLeavesFileAlone",
         "[General]\n  Key  =  old  \n",
         Place::File,
         "General",
         "Key",
         "old",
         true,
         {{"General", "Key", "old"}},
         "[General]\n  Key  =  old  \n"},
        // Found by the fuzz target: the old value's closing blanks stayed behind the new value's
        // own, one more at every write.
        {"TrailingBlankOfNewValueDoesNotPileUp",
         "[General]\nKey=v \n",
         Place::File,
         "General",
         "Key",
         "w ",
         true,
         {{"General", "Key", "w"}},
         "[General]\nKey=w \n"},
        // The same on a line without "=": its closing blanks stayed behind a new value that ends
        // in a blank, and a second write of that value took them out.
        {"TrailingBlankOfValueForKeyWithoutEquals",
         "[General]\nKey \x1A\r\n",
         Place::File,
         "General",
         "Key",
         "w\t",
         true,
         {{"General", "Key", "w"}},
         "[General]\nKey=w\t\r\n"},
        {"LeadingBlanksOfValueNotStored",
         "[General]\n",
         Place::File,
         "General",
         "Key",
         "  v w ",
         true,
         {{"General", "Key", "v w"}},
         "[General]\nKey=v w \n"},
        {"BlanksAroundNamesNotStored",
         nullptr,
         Place::NoFile,
         " General ",
         " Key ",
         "v",
         true,
         {{"General", "Key", "v"}},
         "[General]\nKey=v\n"},
        {"EmptyValue",
         nullptr,
         Place::NoFile,
         "General",
         "Key",
         "",
         true,
         {{"General", "Key", ""}},
         "[General]\nKey=\n"},
        {"KeepsUtf8Mark",
         "\xEF\xBB\xBF[General]\nA=1\n",
         Place::File,
         "General",
         "Key",
         "v",
         true,
         {{"General", "Key", "v"}, {"General", "A", "1"}},
         "\xEF\xBB\xBF[General]\nA=1\nKey=v\n"},
        {"NamelessSectionIsTheTopOfTheFile",
         "x=1\n[General]\n",
         Place::File,
         "",
         "Key",
         "v",
         true,
         {{"", "Key", "v"}, {"", "x", "1"}},
         "x=1\nKey=v\n[General]\n"},
        // Removal
        {"NullValueRemovesKey",
         "[General]\nKey=1\nOther=2\n",
         Place::File,
         "General",
         "Key",
         nullptr,
         true,
         {{"General", "Key", nullptr}, {"General", "Other", "2"}},
         "[General]\nOther=2\n"},
        {"NullValueOnMissingFileMakesNoFile",
         nullptr,
         Place::NoFile,
         "General",
         "Key",
         nullptr,
         true,
         {{"General", "Key", nullptr}},
         nullptr},
        {"NullValueRemovesFromLaterDuplicateSection",
         "[General]\nA=1\n[general]\nKey=2\n",
         Place::File,
         "General",
         "Key",
         nullptr,
         true,
         {{"General", "A", "1"}},
         "[General]\nA=1\n[general]\n"},
        {"NullKeyRemovesSection",
         "[A]\na=1\n[General]\n;c\nKey=1\n[B]\nb=2\n",
         Place::File,
         "General",
         nullptr,
         nullptr,
         true,
         {{"General", "Key", nullptr}, {"A", "a", "1"}, {"B", "b", "2"}},
         "[A]\na=1\n[B]\nb=2\n"},
        // Refused
        {"LineBreakInValueRefused",
         "[General]\nKey=old\n",
         Place::File,
         "General",
         "Key",
         "a\r\n[General]\r\nKey=planted",
         false,
         {{"General", "Key", "old"}},
         "[General]\nKey=old\n"},
        {"LineBreakInKeyRefused",
         "[General]\nKey=old\n",
         Place::File,
         "General",
         "X\nKey",
         "v",
         false,
         {{"General", "Key", "old"}},
         "[General]\nKey=old\n"},
        {"LineBreakInSectionRefused",
         nullptr,
         Place::NoFile,
         "A]\n[General",
         "Key",
         "v",
         false,
         {{"General", "Key", nullptr}},
         nullptr},
        {"EqualsInKeyRefused",
         "[General]\nKey=old\n",
         Place::File,
         "General",
         "Key=x",
         "v",
         false,
         {{"General", "Key", "old"}},
         "[General]\nKey=old\n"},
        // Found by the fuzz target: the key's line read back as the header of a section "[a]".
        {"KeyOpeningASectionRefused",
         "[General]\nKey=old\n",
         Place::File,
         "General",
         " [a]b",
         "v",
         false,
         {{"General", "Key", "old"}, {"a", "b", nullptr}},
         "[General]\nKey=old\n"},
        {"NullSectionRefused",
         "[General]\nKey=old\n",
         Place::File,
         nullptr,
         "Key",
         "v",
         false,
         {{"General", "Key", "old"}},
         "[General]\nKey=old\n"},
        {"MissingDirectory",
         nullptr,
         Place::NoDirectory,
         "General",
         "Key",
         "v",
         false,
         {{"General", "Key", nullptr}},
         nullptr},
        {"DirectoryPartIsFile",
         nullptr,
         Place::DirectoryIsFile,
         "General",
         "Key",
         "v",
         false,
         {{"General", "Key", nullptr}},
         nullptr},
    };
}

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

// Runs on both platforms, so it looks at what the reader returns and which files exist, not at the
// bytes.
TEST_P(ProfileWrite, ReadsBackAndLeavesNothingElse) {
    const WriteCase& c = GetParam();
    ScratchDirectory scratch;
    std::string path = PreparePath(scratch, c.place, c.initial);
    EXPECT_EQ(WriteProfileString(path, c.section, c.key, c.value), c.result);
    for (const Expect& read : c.reads) {
        // The default "<missing>" tells an absent key from an empty value: the row EmptyValue must
        // give "", a removed key must give the default.
        EXPECT_EQ(ReadProfileString(path, read.section, read.key, "<missing>"),
                  read.value ? read.value : "<missing>")
            << "[" << read.section << "] " << read.key;
    }
    // For a path below a regular file exists() returns false and does not throw, so the rows with
    // an unusable directory pass through here as well.
    EXPECT_EQ(fs::exists(path), c.file != nullptr);
    // No temporary file stays behind, whatever the outcome.
    std::vector<std::string> expected;
    // PreparePath made "plain" itself for this place, so it is the one entry that may be left. For
    // Place::NoDirectory the list stays empty, which also shows that the writer did not create the
    // directory.
    if (c.place == Place::DirectoryIsFile) {
        expected.push_back("plain");
    } else if (c.file) {
        expected.push_back("settings.ini");
    }
    EXPECT_EQ(DirectoryEntries(scratch.Path()), expected);
}

TEST_P(ProfileWrite, FileBytes) {
    const WriteCase& c = GetParam();
    // True where the write is refused or stores the value already there, since initial and file
    // are then equal. Those rows hold for the system's writer too and run on Windows; a row with a
    // null on either side counts as touched.
    bool untouched = c.initial && c.file && std::string(c.initial) == c.file;
    if (UsesSystemFunctions() && !untouched) {
        GTEST_SKIP() << kWholeFileSkip;
    }
    ScratchDirectory scratch;
    std::string path = PreparePath(scratch, c.place, c.initial);
    WriteProfileString(path, c.section, c.key, c.value);
    // Without this check a row that expects no file would pass a null pointer to the comparison
    // with a string.
    if (c.file) {
        EXPECT_EQ(ReadBytes(path), c.file);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileWrite, ::testing::ValuesIn(WriteCases()),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                             return info.param.name;
                         });

TEST(ProfileWrite, ValuesReadBackAsWritten) {
    ScratchDirectory scratch;
    std::string path = scratch.File("TarvexServer.ini");
    // 259 is the longest value the reader returns whole, as the row ValueCutTo259 and its
    // neighbours show.
    const std::string longest = Letters(259);
    const std::vector<std::string> values = {
        "C:\\Tools\\Server\\Network\\Velnet.dll",
        "localhost:3081;secureavail",
        "3081;secureonly",
        "a=b;c [d] ;e",
        "x y  z",
        "",
        longest,
        "last",
    };
    // All rounds use one file, so each value replaces one of another length: the 259 letters
    // follow an empty value and are followed by "last". Leftover bytes of a longer old value would
    // show in the next read.
    for (const std::string& value : values) {
        ASSERT_TRUE(WriteProfileString(path, "General", "Transport config string", value.c_str()));
        // A neighbour key with a similar name and the same key in another section are written in
        // between, so a replacement in the wrong line or section shows up in the reads.
        ASSERT_TRUE(WriteProfileString(path, "General", "Transport DLL path", "p"));
        ASSERT_TRUE(WriteProfileString(path, "Other", "Transport config string", "other"));
        EXPECT_EQ(ReadProfileString(path, "General", "Transport config string", "<missing>"),
                  value);
        EXPECT_EQ(ReadProfileString(path, "Other", "Transport config string", "<missing>"),
                  "other");
    }
    ASSERT_TRUE(
        WriteProfileString(path, "General", "Transport config string", Letters(300).c_str()));
    EXPECT_EQ(ReadProfileString(path, "General", "Transport config string", ""), longest);
    ASSERT_TRUE(WriteProfileString(path, "Server", "Port", "4000"));
    EXPECT_EQ(ReadProfileInt(path, "server", "port", 3081), 4000);
    EXPECT_EQ(DirectoryEntries(scratch.Path()), std::vector<std::string>{"TarvexServer.ini"});
}

// Two threads each keep rewriting their own key of one file; with the read-modify-replace of each
// write serialised, neither loses the other's last value.
TEST(ProfileWrite, ConcurrentWritersLoseNothing) {
    ScratchDirectory scratch;
    std::string path = scratch.File("settings.ini");
    constexpr int kRounds = 60;
    std::atomic<bool> failed{false};
    auto writer = [&](const char* key) {
        for (int i = 0; i < kRounds; ++i) {
            if (!WriteProfileString(path, "General", key, std::to_string(i).c_str())) {
                failed = true;
            }
        }
    };
    std::thread first(writer, "First");
    std::thread second(writer, "Second");
    first.join();
    second.join();
    EXPECT_FALSE(failed);
    // Each key must end at 59. Without serialised writes, the first thread could read the file
    // while Second=58, the second thread store Second=59, and the first then put back its copy
    // with 58. After the last round nothing would write that key again, and the loss would stay.
    EXPECT_EQ(ReadProfileInt(path, "General", "First", -1), kRounds - 1);
    EXPECT_EQ(ReadProfileInt(path, "General", "Second", -1), kRounds - 1);
}

// While a writer flips a value back and forth, a reader always finds one of the two values: the
// file is replaced whole, never seen truncated or half written.
TEST(ProfileWriteReplace, ReaderNeverSeesAPartialFile) {
    if (UsesSystemFunctions()) {
        GTEST_SKIP() << kWholeFileSkip;
    }
    ScratchDirectory scratch;
    std::string path = scratch.File("settings.ini");
    std::string padding;
    // The filler takes about 20 KB and stands before [General], so a file cut off anywhere in it
    // has no Key and reads as "<missing>".
    for (int i = 0; i < 400; ++i) {
        padding += "Filler" + std::to_string(i) + "=" + Letters(40) + "\n";
    }
    WriteBytes(path, "[Filler]\n" + padding + "[General]\nKey=first\n");
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    // Reads without a pause until done is set, and counts bad values instead of asserting, as the
    // check is made in the main thread after the join.
    std::thread reader([&] {
        while (!done) {
            std::string value = ReadProfileString(path, "General", "Key", "<missing>");
            if (value != "first" && value != "second") {
                ++bad;
            }
        }
    });
    for (int i = 0; i < 150; ++i) {
        // Round 0 writes "second" over the initial "first", and the two alternate from there. Each
        // write thus changes the value; one that stored the same value would leave the file alone
        // and replace nothing.
        ASSERT_TRUE(WriteProfileString(path, "General", "Key", i % 2 ? "first" : "second"));
    }
    // Has to come before join, or the reader would loop for ever and join would never return.
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

TEST(ProfileWriteReplace, KeepsPermissionBits) {
    if (UsesSystemFunctions()) {
        GTEST_SKIP() << "Windows files carry an access list, not permission bits";
    }
    ScratchDirectory scratch;
    std::string path = scratch.File("settings.ini");
    WriteBytes(path, "[General]\nKey=old\n");
    // Mode 0640 matches neither the usual 0644 of a new file nor the 0600 of a mkstemp file, so a
    // replacement that does not take over the old bits is noticed.
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(path, mode);
    ASSERT_TRUE(WriteProfileString(path, "General", "Key", "new"));
    EXPECT_EQ(fs::status(path).permissions(), mode);
    // Confirms that a write took place, since a writer that did nothing would keep the bits too.
    EXPECT_EQ(ReadBytes(path), "[General]\nKey=new\n");
}

TEST(ProfileWriteReplace, EditsTheFileBehindALink) {
    if (UsesSystemFunctions()) {
        GTEST_SKIP() << kWholeFileSkip;
    }
    ScratchDirectory scratch;
    fs::create_directory(scratch.Path() / "real");
    std::string real = (scratch.Path() / "real" / "settings.ini").string();
    std::string link = scratch.File("settings.ini");
    WriteBytes(real, "[General]\nKey=old\n");
    // Link and file lie in different directories, so the test can tell whether the link was
    // followed. Renaming a new file over the link would leave a regular file here and the old
    // content in "real".
    fs::create_symlink(real, link);
    ASSERT_TRUE(WriteProfileString(link, "General", "Key", "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(real), "[General]\nKey=new\n");
    // The listing is of the real file's directory, where a left-over temporary file of the
    // replacement would show.
    EXPECT_EQ(DirectoryEntries(scratch.Path() / "real"), std::vector<std::string>{"settings.ini"});
}

// A link whose file is not there yet (an installation links its settings from /etc before the
// first write): the file is made where the link points, and the link stays.
TEST(ProfileWriteReplace, MakesTheMissingFileBehindALink) {
    if (UsesSystemFunctions()) {
        GTEST_SKIP() << kWholeFileSkip;
    }
    ScratchDirectory scratch;
    // Only the directory is made. The writer creates the file, but a missing directory is refused,
    // as the row MissingDirectory shows.
    fs::create_directory(scratch.Path() / "etc");
    std::string link = scratch.File("settings.ini");
    // The target is relative and counts from the directory that holds the link, not from the
    // process's current directory. A writer that opened "etc/settings.ini" as it stands would look
    // in the wrong place.
    fs::create_symlink("etc/settings.ini", link);
    ASSERT_TRUE(WriteProfileString(link, "General", "Key", "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes((scratch.Path() / "etc" / "settings.ini").string()),
              "[General]\nKey=new\n");
    EXPECT_EQ(ReadProfileString(link, "General", "Key", ""), "new");
}

// A write that fails half way (the file size limit is hit while the new content is written) leaves
// the old file as it was and no temporary file behind.
TEST(ProfileWriteReplace, FailedWriteKeepsOldFile) {
    if (UsesSystemFunctions()) {
        GTEST_SKIP() << kWholeFileSkip;
    }
    ScratchDirectory scratch;
    std::string path = scratch.File("settings.ini");
    const std::string old = "; keep me\n[General]\nKey=old\n";
    WriteBytes(path, old);
    // 65536 bytes against a limit of 4096, so the new content cannot be written in full whatever
    // else the file holds.
    const std::string huge = Letters(64 * 1024);
    {
        // The limit counts for the whole process, so the inner scope lifts it again before the
        // checks below and before scratch is destroyed.
        testing::FileSizeLimit limit(4096);
        if (!limit.IsActive()) {
            GTEST_SKIP() << "no file size limit could be set for this process";
        }
        EXPECT_FALSE(WriteProfileString(path, "General", "Key", huge.c_str()));
    }
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(DirectoryEntries(scratch.Path()), std::vector<std::string>{"settings.ini"});
}

TEST(ProfileWriteReplace, LeavesUtf16FileAlone) {
    if (UsesSystemFunctions()) {
        GTEST_SKIP() << "the system's writer handles UTF-16 profile files itself";
    }
    ScratchDirectory scratch;
    std::string path = scratch.File("settings.ini");
    // The mark FF FE for little-endian UTF-16, then "[G]" and "K=v" with "\r\n" line ends, a zero
    // byte after each character.
    static const char bytes[] = "\xFF\xFE[\0G\0]\0\r\0\n\0K\0=\0v\0\r\0\n\0";
    // The length is given because the text holds zero bytes, at which a plain const char*
    // constructor would stop. Minus 1 drops the literal's own closing zero, not the last "\0" of
    // the text.
    const std::string utf16(bytes, sizeof bytes - 1);
    WriteBytes(path, utf16);
    // Adding one-byte text to two-byte characters would spoil the file, so the write has to fail,
    // although the section and key are there.
    EXPECT_FALSE(WriteProfileString(path, "G", "K", "w"));
    EXPECT_EQ(ReadBytes(path), utf16);
}

} // namespace
} // namespace tarvex::platform
