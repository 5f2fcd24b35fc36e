/*
 * Checks loading a library by path and by bare name, looking up exports, unloading, and moving
 * ownership between DynamicLibrary objects. The successful loads use a small module that must lie
 * in the same directory as the test program, which is found through ProgramFilePath. Failures show
 * in IsLoaded and in the last system error, which is set to 0 beforehand where a new code is
 * expected, so that an old one cannot pass for it.
 */
#include "ScratchDirectory.h"
#include "platform/DynamicLibrary.h"
#include "platform/LastError.h"
#include "platform/ModulePath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace tarvex::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDirectory;

constexpr const char* kExportName = "TarvexTestModuleAnswer";
using AnswerFunction = int (*)();

// Cuts at the last separator, so "/a/b/tests" gives "/a/b" without a closing separator; callers
// add their own.
std::string ProgramDirectory() {
    std::string program = ProgramFilePath();
    return program.substr(0, program.find_last_of(PathSeparator()));
}

// The small module built beside this test program.
std::string TestModulePath() {
    return ProgramDirectory() + PathSeparator() + "platform_test_module" +
           DynamicLibrary::FileExtension();
}

// Changes the current directory for one scope.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const fs::path& directory) : m_saved(fs::current_path()) {
        fs::current_path(directory);
    }
    ~CurrentDirectory() {
        // Uses the error_code form because a throw from a destructor would end the program.
        std::error_code ignored;
        fs::current_path(m_saved, ignored);
    }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    fs::path m_saved;
};

TEST(DynamicLibrary, MissingFileIsNotLoadedAndSetsLastError) {
    std::string path =
        ProgramDirectory() + PathSeparator() + "no-such-library" + DynamicLibrary::FileExtension();
    SetLastSystemError(0);
    DynamicLibrary library = DynamicLibrary::LoadFromPath(path);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_NE(GetLastSystemError(), 0u);
    EXPECT_EQ(library.FindExport(kExportName), nullptr);
}

TEST(DynamicLibrary, FileThatIsNoLibraryIsNotLoaded) {
    ScratchDirectory scratch;
    std::string path = scratch.File(std::string("text") + DynamicLibrary::FileExtension());
    {
        // The inner scope closes the stream, so the text is in the file before the load.
        std::ofstream out(path);
        out << "not a library\n";
    }
    SetLastSystemError(0);
    DynamicLibrary library = DynamicLibrary::LoadFromPath(path);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_NE(GetLastSystemError(), 0u);
}

TEST(DynamicLibrary, EmptyObjectFindsNothing) {
    DynamicLibrary library;
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.FindExport(kExportName), nullptr);
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
}

TEST(DynamicLibrary, LoadsByPathFindsExportAndUnloads) {
    DynamicLibrary library = DynamicLibrary::LoadFromPath(TestModulePath());
    ASSERT_TRUE(library.IsLoaded()) << TestModulePath();
    auto answer = reinterpret_cast<AnswerFunction>(library.FindExport(kExportName));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(library.FindExport("NoSuchExport"), nullptr);

    // Unload must leave the caller's last error code alone, so a clean-up cannot hide the code of
    // an earlier failure.
    SetLastSystemError(1234);
    library.Unload();
    EXPECT_EQ(GetLastSystemError(), 1234u);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.FindExport(kExportName), nullptr);
}

TEST(DynamicLibrary, MoveHandsOverTheLibrary) {
    DynamicLibrary first = DynamicLibrary::LoadFromPath(TestModulePath());
    ASSERT_TRUE(first.IsLoaded());
    DynamicLibrary second(std::move(first));
    // A moved-from object must be empty, or two destructors would release the same library.
    EXPECT_FALSE(first.IsLoaded());
    ASSERT_TRUE(second.IsLoaded());
    DynamicLibrary third;
    third = std::move(second);
    EXPECT_FALSE(second.IsLoaded());
    auto answer = reinterpret_cast<AnswerFunction>(third.FindExport(kExportName));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
}

// A library planted in the current directory is not what a load by name finds, though the same
// file loads fine by its path.
TEST(DynamicLibrary, LoadByNameIgnoresCurrentDirectory) {
    ScratchDirectory scratch;
    // The random part keeps the loader from finding a module of this name that is loaded already
    // or installed elsewhere.
    std::string planted = "tarvex_planted_" + std::to_string(std::random_device{}()) +
                          DynamicLibrary::FileExtension();
    fs::copy_file(TestModulePath(), scratch.Path() / planted);
    // Declared after scratch, so it is destroyed first and the process has left the directory
    // before scratch is destroyed.
    CurrentDirectory inScratch(scratch.Path());

    SetLastSystemError(0);
    DynamicLibrary byName = DynamicLibrary::LoadByName(planted);
    EXPECT_FALSE(byName.IsLoaded());
    EXPECT_NE(GetLastSystemError(), 0u);

    DynamicLibrary byPath = DynamicLibrary::LoadFromPath(scratch.File(planted));
    ASSERT_TRUE(byPath.IsLoaded());
    EXPECT_NE(byPath.FindExport(kExportName), nullptr);
}

TEST(DynamicLibrary, LoadByNameRefusesPaths) {
    SetLastSystemError(0);
    // The path names a module that does load by path, so the refusal is due to the form of the
    // name.
    EXPECT_FALSE(DynamicLibrary::LoadByName(TestModulePath()).IsLoaded());
    EXPECT_NE(GetLastSystemError(), 0u);
    EXPECT_FALSE(DynamicLibrary::LoadByName("").IsLoaded());
}

} // namespace
} // namespace tarvex::platform
