// A file replaced whole through a symbolic link: installations link the key and the settings from
// the program's directory to /etc, and a write must land there, also before the file exists.
#include "platform/AtomicFile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

#include "../ScratchDirectory.h"

namespace tarvex::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDirectory;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(AtomicFileLink, MakesTheMissingFileWhereTheLinkPointsAndKeepsTheLink) {
    ScratchDirectory scratch;
    fs::create_directory(scratch.Path() / "etc");
    fs::path link = scratch.Path() / "kestrel.key";
    fs::create_symlink("etc/kestrel.key", link);
    ASSERT_TRUE(WriteFileAtomically(link.string(), "abcd", 4, NewFileAccess::OwnerOnly));
    EXPECT_TRUE(fs::is_symlink(link));
    fs::path real = scratch.Path() / "etc" / "kestrel.key";
    EXPECT_EQ(ReadAll(real), "abcd");
    struct stat info {};
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Replaced again through a chain of two links with an absolute target.
    fs::path outer = scratch.Path() / "outer.key";
    fs::create_symlink(link, outer);
    ASSERT_TRUE(WriteFileAtomically(outer.string(), "xyz", 3, NewFileAccess::OwnerOnly));
    EXPECT_TRUE(fs::is_symlink(outer));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(real), "xyz");
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path() / "etc"), {}), 1);
}

} // namespace
} // namespace tarvex::platform
