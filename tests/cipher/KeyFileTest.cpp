// The key store seen through the exports: the key file read at load, generated keys written
// beside the library, the key identifier, and two processes sharing one key file.
#include "ChildProcess.h"
#include "FileAccess.h"
#include "KestrelHarness.h"

#include "platform/ModulePath.h"

#include <algorithm>
#include <fstream>

namespace tarvex::cipher::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kUntouched = 0xDEADBEEFu;

using KeyFileTest = KestrelFixture;

// What a copy's directory holds after a generation: the library and its key file, and no
// temporary file left behind.
std::vector<std::string> LibraryAndKeyFile(const KestrelCopy& kestrel) {
    std::vector<std::string> names{kestrel.LibraryPath().filename().string(),
                                   KESTREL_KEY_FILE_NAME};
    std::sort(names.begin(), names.end());
    return names;
}

void ExpectNoKey(const KestrelApi& api) {
    uint32_t keyId = kUntouched;
    EXPECT_EQ(api.GetKeyID(&keyId), 0);
    EXPECT_EQ(keyId, kUntouched);
    EXPECT_EQ(api.GetKeyID(nullptr), 0);
    EXPECT_EQ(api.Create(), nullptr);
    api.Close(nullptr);
}

uint32_t InstalledKeyId(const KestrelApi& api) {
    uint32_t keyId = kUntouched;
    EXPECT_EQ(api.GetKeyID(&keyId), 1);
    return keyId;
}

TEST_F(KeyFileTest, NoKeyFileMeansNoKey) {
    Load();
    ExpectNoKey(Api());
    EXPECT_FALSE(fs::exists(m_kestrel.KeyFilePath()));
}

TEST_F(KeyFileTest, EmptyKeyFileMeansNoKeyAndCanBeReplacedInTheSameProcess) {
    LoadWithKey(Bytes());
    ExpectNoKey(Api());
    // The load closed the file again, so generation can replace it.
    Api().GenerateKey(16);
    Bytes key = ReadFileBytes(m_kestrel.KeyFilePath());
    EXPECT_EQ(key.size(), 16u);
    EXPECT_EQ(InstalledKeyId(Api()), ReferenceCrc32(key));
}

TEST_F(KeyFileTest, LongKeyFileGivesItsFirst256BytesAndStaysUnchanged) {
    const Bytes content = PatternBytes(300, 21);
    LoadWithKey(content);
    const Bytes key(content.begin(), content.begin() + 256);
    EXPECT_EQ(InstalledKeyId(Api()), ReferenceCrc32(key));
    EXPECT_NE(ReferenceCrc32(key), ReferenceCrc32(content));
    EXPECT_EQ(Keystream(64), ReferenceKeystream(key, 64));
    EXPECT_EQ(ReadFileBytes(m_kestrel.KeyFilePath()), content);
}

TEST_F(KeyFileTest, KeyIdIsTheCrcOfTheKeyFile) {
    const Bytes key = FromHex("313233343536373839");
    LoadWithKey(key);
    EXPECT_EQ(InstalledKeyId(Api()), 0xCBF43926u);
}

TEST_F(KeyFileTest, NullPointerToGetKeyIdStillReportsTheKey) {
    LoadWithKey(PatternBytes(16, 2));
    EXPECT_EQ(Api().GetKeyID(nullptr), 1);
    EXPECT_EQ(InstalledKeyId(Api()), ReferenceCrc32(PatternBytes(16, 2)));
}

struct GenerationCase {
    const char* name;
    uint32_t requested;
    size_t expected;
};

const GenerationCase kGenerationCases[] = {
    {"Zero", 0, 0},
    {"One", 1, 1},
    {"Sixteen", 16, 16},
    {"Exactly256", 256, 256},
    {"Just257", 257, 256},
    {"Thousand", 1000, 256},
    {"NegativeAsSigned", 0x80000000u, 256},
    {"AllBitsSet", 0xFFFFFFFFu, 256},
};

class GenerationTest : public KestrelFixture,
                       public ::testing::WithParamInterface<GenerationCase> {};

TEST_P(GenerationTest, WritesAndInstallsAKeyOfTheClampedSize) {
    // An older key is installed and on disk first: generation must replace both.
    LoadWithKey(PatternBytes(40, 5));
    Api().GenerateKey(GetParam().requested);

    ASSERT_TRUE(fs::exists(m_kestrel.KeyFilePath()));
    Bytes key = ReadFileBytes(m_kestrel.KeyFilePath());
    ASSERT_EQ(key.size(), GetParam().expected);
    EXPECT_EQ(AccessBeyondOwner(m_kestrel.KeyFilePath()), "");
    EXPECT_EQ(DirectoryEntries(m_directory.Path()), LibraryAndKeyFile(m_kestrel));
    if (key.empty()) {
        ExpectNoKey(Api());
    } else {
        EXPECT_EQ(InstalledKeyId(Api()), ReferenceCrc32(key));
        EXPECT_EQ(Keystream(64), ReferenceKeystream(key, 64));
    }

    // The next load of the library finds the same key.
    m_kestrel.Unload();
    Load();
    if (key.empty()) {
        ExpectNoKey(Api());
    } else {
        EXPECT_EQ(InstalledKeyId(Api()), ReferenceCrc32(key));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GenerationTest, ::testing::ValuesIn(kGenerationCases),
                         [](const ::testing::TestParamInfo<GenerationCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(KeyFileTest, EachGenerationMakesANewKey) {
    Load();
    Api().GenerateKey(16);
    Bytes first = ReadFileBytes(m_kestrel.KeyFilePath());
    uint32_t firstId = InstalledKeyId(Api());
    Api().GenerateKey(16);
    Bytes second = ReadFileBytes(m_kestrel.KeyFilePath());
    EXPECT_NE(first, second);
    EXPECT_NE(InstalledKeyId(Api()), firstId);
}

TEST_F(KeyFileTest, GeneratedKeysCoverTheByteValues) {
    // 16 keys of 256 bytes from any working generator miss hardly a byte value. This guards
    // against a broken fill (zeros, a short repeated pattern, bytes left unfilled); no test of the
    // output can tell a weak generator from a strong one.
    Load();
    std::vector<int> seen(256, 0);
    for (int round = 0; round < 16; ++round) {
        Api().GenerateKey(256);
        for (uint8_t byte : ReadFileBytes(m_kestrel.KeyFilePath())) {
            ++seen[byte];
        }
    }
    int distinct = 0;
    for (int count : seen) {
        distinct += count > 0;
    }
    EXPECT_GT(distinct, 240);
}

TEST_F(KeyFileTest, GenerationMakesAKeyFileOpenToEveryoneOwnerOnly) {
    LoadWithKey(PatternBytes(16, 8));
    ASSERT_TRUE(OpenToEveryone(m_kestrel.KeyFilePath()));
    ASSERT_NE(AccessBeyondOwner(m_kestrel.KeyFilePath()), "");
    Api().GenerateKey(16);
    EXPECT_EQ(AccessBeyondOwner(m_kestrel.KeyFilePath()), "");
}

// A directory where the key file should be: nothing can be read from or written to that path,
// even for root, and the entry itself must survive.
TEST_F(KeyFileTest, KeyPathTakenByADirectoryKeepsTheNewKeyInMemoryOnly) {
    fs::create_directory(m_kestrel.KeyFilePath());
    ASSERT_TRUE(WriteFileBytes(m_kestrel.KeyFilePath() / "inside", Bytes{1, 2, 3}));
    Load();
    ExpectNoKey(Api());

    Api().GenerateKey(16);
    uint32_t keyId = InstalledKeyId(Api());
    EXPECT_NE(Keystream(16), Bytes(16, 0));
    EXPECT_TRUE(fs::is_directory(m_kestrel.KeyFilePath()));
    EXPECT_EQ(ReadFileBytes(m_kestrel.KeyFilePath() / "inside"), (Bytes{1, 2, 3}));
    EXPECT_EQ(DirectoryEntries(m_directory.Path()), LibraryAndKeyFile(m_kestrel));

    // Another generation still changes the key in force.
    Api().GenerateKey(16);
    EXPECT_NE(InstalledKeyId(Api()), keyId);

    m_kestrel.Unload();
    Load();
    ExpectNoKey(Api());
}

TEST_F(KeyFileTest, UnwritableDirectoryKeepsTheOldFileAndTheNewKeyInMemory) {
    const Bytes oldKey = PatternBytes(16, 31);
    LoadWithKey(oldKey);
    ASSERT_EQ(InstalledKeyId(Api()), ReferenceCrc32(oldKey));
    UnwritableDirectory unwritable(m_directory.Path());
    if (!unwritable.WhyNot().empty()) {
        GTEST_SKIP() << unwritable.WhyNot();
    }

    Api().GenerateKey(16);
    uint32_t newId = InstalledKeyId(Api());
    EXPECT_NE(newId, ReferenceCrc32(oldKey));
    EXPECT_NE(Keystream(64), ReferenceKeystream(oldKey, 64));
    EXPECT_EQ(ReadFileBytes(m_kestrel.KeyFilePath()), oldKey);

    // A later load finds the old file.
    m_kestrel.Unload();
    Load();
    EXPECT_EQ(InstalledKeyId(Api()), ReferenceCrc32(oldKey));
}

struct ChildReport {
    int exitCode = -1;
    int result = -1;
    uint32_t keyId = 0;
};

// Runs this test program again as a child that loads the library at libraryPath.
ChildReport ReportFromChild(const fs::path& libraryPath, const fs::path& outputPath) {
    ChildReport report;
    report.exitCode =
        RunChildProcess(platform::ProgramFilePath(),
                        {kReportKeyIdFlag, libraryPath.string(), outputPath.string()}, 120);
    std::ifstream in(outputPath);
    unsigned keyId = 0;
    if (in >> report.result >> keyId) {
        report.keyId = keyId;
    }
    return report;
}

TEST_F(KeyFileTest, TwoProcessesBesideOneKeyFileAgreeOnTheKeyId) {
    Load();
    Api().GenerateKey(16);
    uint32_t ours = InstalledKeyId(Api());

    ScratchDirectory outputDirectory;
    // The child loads the same library file while this process holds it.
    ChildReport child = ReportFromChild(m_kestrel.LibraryPath(), outputDirectory.Path() / "id");
    ASSERT_EQ(child.exitCode, 0);
    EXPECT_EQ(child.result, 1);
    EXPECT_EQ(child.keyId, ours);
    EXPECT_EQ(child.keyId, ReferenceCrc32(ReadFileBytes(m_kestrel.KeyFilePath())));
}

TEST_F(KeyFileTest, AnotherProcessWithoutAKeyFileReportsNoKey) {
    Load();
    ScratchDirectory outputDirectory;
    ChildReport child = ReportFromChild(m_kestrel.LibraryPath(), outputDirectory.Path() / "id");
    ASSERT_EQ(child.exitCode, 0);
    EXPECT_EQ(child.result, 0);
}

} // namespace
} // namespace tarvex::cipher::test
