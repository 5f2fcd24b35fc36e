// The library as a module: loaded by its path, it shows the seven exports and nothing else of its
// own.
#include "KestrelHarness.h"

namespace tarvex::cipher::test {
namespace {

using ExportsTest = KestrelFixture;

TEST_F(ExportsTest, LoadsByPathAndResolvesAllSevenExports) {
    Load();
    for (const char* name : {"RC4Create", "RC4Close", "RC4GenerateKey", "RC4GetKeyID", "RC4Perform",
                             "RC4PerformInplace", "RC4ProcessByte"}) {
        EXPECT_NE(m_kestrel.FindExport(name), nullptr) << name;
    }
}

TEST_F(ExportsTest, InternalNamesAreHidden) {
    Load();
    for (const char* name : {"DllMain", "OnLibraryLoad", "_ZN6tarvex6cipher13OnLibraryLoadEv",
                             "_ZN6tarvex6cipher5Crc32EPKhm", "_ZN6tarvex6cipher5Crc32EPKhy",
                             "_ZN6tarvex8platform16ModuleFilePathOfEPKv"}) {
        EXPECT_EQ(m_kestrel.FindExport(name), nullptr) << name;
    }
}

TEST_F(ExportsTest, BuiltLibrarySitsInTheNetworkFolderBesideThePrograms) {
    EXPECT_TRUE(std::filesystem::is_regular_file(BuiltLibraryPath()))
        << BuiltLibraryPath().string();
    EXPECT_EQ(BuiltLibraryPath().parent_path().filename().string(), "Network");
}

} // namespace
} // namespace tarvex::cipher::test
