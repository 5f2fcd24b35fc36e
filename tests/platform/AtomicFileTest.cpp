/*
 * Tests WriteFileAtomically against real files, once for each NewFileAccess value. The fixture
 * gives each test its own directory; a test prepares it with Write, makes the call, then compares
 * content through Read and the directory listing through Entries. The listing matters as much as
 * the content, because it exposes a temporary file left behind. Failure tests also check that a
 * system error was set.
 */
#include "platform/AtomicFile.h"
#include "platform/LastError.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <vector>

namespace tarvex::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A fresh directory of the test's own, removed afterwards.
class AtomicFileTest : public ::testing::TestWithParam<NewFileAccess> {
protected:
    AtomicFileTest() {
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        // The random number separates test processes running at the same time, and the counter
        // separates fixtures within one process.
        m_dir = fs::temp_directory_path() /
                ("atomic-file-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
        fs::create_directories(m_dir);
    }
    ~AtomicFileTest() override {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    static Bytes Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        EXPECT_TRUE(in.good()) << path.string();
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const fs::path& path, const Bytes& content) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
        // ASSERT needs a function returning void, and it leaves only this helper; the calling test
        // goes on.
        ASSERT_TRUE(out.good());
    }
    bool WriteAtomically(const fs::path& path, const Bytes& content) {
        return WriteFileAtomically(path.string(), content.data(), content.size(), GetParam());
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator gives no fixed order, so the names are sorted to make comparisons
        // stable.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_dir;
};

Bytes Pattern(size_t length, uint8_t seed) {
    Bytes out(length);
    for (size_t n = 0; n < length; ++n) {
        // n * 31 alone repeats every 256 bytes; adding n >> 8 shifts each block, so a lost or
        // swapped block shows. With seed 1, byte 0 is 1, byte 1 is 32 and byte 256 is 2.
        out[n] = static_cast<uint8_t>(n * 31 + seed + (n >> 8));
    }
    return out;
}

TEST_P(AtomicFileTest, CreatesANewFileWithExactlyTheContent) {
    fs::path file = m_dir / "new.bin";
    ASSERT_TRUE(WriteAtomically(file, Pattern(100, 1)));
    EXPECT_EQ(Read(file), Pattern(100, 1));
    EXPECT_EQ(Entries(), std::vector<std::string>{"new.bin"});
}

TEST_P(AtomicFileTest, ReplacesALongerFileWhole) {
    fs::path file = m_dir / "data";
    Write(file, Pattern(5000, 2));
    // The new content is much shorter than the old, so overwriting in place without truncating
    // would leave old bytes after the tenth.
    ASSERT_TRUE(WriteAtomically(file, Pattern(10, 3)));
    EXPECT_EQ(Read(file), Pattern(10, 3));
    EXPECT_EQ(Entries(), std::vector<std::string>{"data"});
}

TEST_P(AtomicFileTest, EmptyContentLeavesAnEmptyFile) {
    fs::path file = m_dir / "data";
    Write(file, Pattern(16, 4));
    // A null pointer is passed together with size 0: empty content needs no buffer.
    ASSERT_TRUE(WriteFileAtomically(file.string(), nullptr, 0, GetParam()));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_P(AtomicFileTest, LargeContentArrivesWhole) {
    fs::path file = m_dir / "large";
    // 3 MiB plus 17 bytes is 3145745, an odd size that leaves a partial last block for any even
    // block size.
    Bytes content = Pattern(3 * 1024 * 1024 + 17, 5);
    ASSERT_TRUE(WriteAtomically(file, content));
    EXPECT_EQ(Read(file), content);
}

TEST_P(AtomicFileTest, MissingDirectoryFailsWithAnErrorAndCreatesNothing) {
    // Cleared first so that a nonzero code afterwards must come from the failed call rather than
    // from earlier work.
    SetLastSystemError(0);
    EXPECT_FALSE(WriteAtomically(m_dir / "missing" / "data", Pattern(8, 6)));
    // Read before Entries, whose own file system calls could change the last error.
    EXPECT_NE(GetLastSystemError(), 0u);
    EXPECT_TRUE(Entries().empty());
}

// A regular file where a directory should be refuses even a process that may write anywhere.
TEST_P(AtomicFileTest, PathBelowARegularFileFails) {
    Write(m_dir / "plain", Pattern(4, 7));
    SetLastSystemError(0);
    EXPECT_FALSE(WriteAtomically(m_dir / "plain" / "data", Pattern(8, 7)));
    EXPECT_NE(GetLastSystemError(), 0u);
    EXPECT_EQ(Read(m_dir / "plain"), Pattern(4, 7));
    EXPECT_EQ(Entries(), std::vector<std::string>{"plain"});
}

// Renaming over a directory fails after the temporary file was written: the directory stays as it
// was and the temporary file is removed again.
TEST_P(AtomicFileTest, TargetThatIsADirectoryStaysAndNoTemporaryFileRemains) {
    fs::create_directory(m_dir / "target");
    // The file inside shows that the directory's content survives too, not just its name.
    Write(m_dir / "target" / "inside", Pattern(3, 8));
    SetLastSystemError(0);
    EXPECT_FALSE(WriteAtomically(m_dir / "target", Pattern(64, 8)));
    EXPECT_NE(GetLastSystemError(), 0u);
    EXPECT_TRUE(fs::is_directory(m_dir / "target"));
    EXPECT_EQ(Read(m_dir / "target" / "inside"), Pattern(3, 8));
    EXPECT_EQ(Entries(), std::vector<std::string>{"target"});
}

TEST_P(AtomicFileTest, EmptyPathFails) {
    // The content is valid here, so the empty path is the only cause for refusal.
    EXPECT_FALSE(WriteFileAtomically("", "x", 1, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Access, AtomicFileTest,
                         ::testing::Values(NewFileAccess::Default, NewFileAccess::OwnerOnly),
                         [](const ::testing::TestParamInfo<NewFileAccess>& info) {
                             // Names the variants in test output, as in
                             // Access/AtomicFileTest.EmptyPathFails/OwnerOnly; without this they
                             // would be numbered 0 and 1. A value added to the list above needs
                             // its own name here, since names must be unique.
                             return info.param == NewFileAccess::Default ? "Default" : "OwnerOnly";
                         });

} // namespace
} // namespace tarvex::platform
