// Binding the cipher library: beside the plug-in first, then by bare name; all seven functions
// or none.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CipherLibrary.h"
#include "PluginHarness.h"
#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"

namespace tarvex::velnet {
namespace {

namespace fs = std::filesystem;

std::string Ext() { return platform::DynamicLibrary::FileExtension(); }

// A directory holding the given library as the cipher library; returns the plug-in's would-be path.
std::string DirWithCipher(const std::string& source) {
    std::string dir = velnet_test::MakeTempDirectory("binding");
    if (!source.empty()) {
        fs::copy_file(source, dir + "kestrel" + Ext());
    }
    return dir + "Velnet" + Ext();
}

std::string Built(const std::string& relative) {
    return velnet_test::BinDirectory() + relative + Ext();
}

TEST(CipherBinding, CompleteLibraryBesideThePluginIsBound) {
    std::string plugin = DirWithCipher(Built("Network/kestrel"));
    CipherLibrary cipher;
    cipher.Bind(plugin);
    ASSERT_TRUE(cipher.IsAvailable());
    const CipherFunctions& f = cipher.Functions();
    EXPECT_TRUE(f.getKeyId && f.generateKey && f.create && f.processByte && f.perform &&
                f.performInplace && f.close);
    cipher.Unbind();
    EXPECT_FALSE(cipher.IsAvailable());
    fs::remove_all(fs::path(plugin).parent_path());
}

TEST(CipherBinding, LibraryLackingOneFunctionIsNotBound) {
    // Lacks RC4ProcessByte, which is never called: still no use.
    std::string plugin = DirWithCipher(Built("velnet-fakes/velnet_fake_kestrel_incomplete"));
    CipherLibrary cipher;
    cipher.Bind(plugin);
    EXPECT_FALSE(cipher.IsAvailable());
    fs::remove_all(fs::path(plugin).parent_path());
}

TEST(CipherBinding, NoLibraryAnywhereLeavesItAbsent) {
    std::string plugin = DirWithCipher("");
    CipherLibrary cipher;
    cipher.Bind(plugin);
    EXPECT_FALSE(cipher.IsAvailable());
    fs::remove_all(fs::path(plugin).parent_path());
}

TEST(CipherBinding, NothingIsTriedForAPathWithoutDirectoryOrTooLong) {
    CipherLibrary cipher;
    cipher.Bind("Velnet" + Ext());
    EXPECT_FALSE(cipher.IsAvailable());
    cipher.Bind(std::string(CipherLibrary::kPathBufferSize, 'a') + platform::PathSeparator() +
                "Velnet" + Ext());
    EXPECT_FALSE(cipher.IsAvailable());
}

TEST(CipherBinding, TheCurrentDirectoryIsNeverSearched) {
    // A complete cipher library in the current directory, none beside the plug-in.
    std::string cwdDir = velnet_test::MakeTempDirectory("cwd");
    fs::copy_file(Built("Network/kestrel"), cwdDir + "kestrel" + Ext());
    fs::path previous = fs::current_path();
    fs::current_path(cwdDir);
    std::string plugin = DirWithCipher("");
    CipherLibrary cipher;
    cipher.Bind(plugin);
    fs::current_path(previous);
    EXPECT_FALSE(cipher.IsAvailable());
    cipher.Unbind();
    fs::remove_all(cwdDir);
    fs::remove_all(fs::path(plugin).parent_path());
}

} // namespace
} // namespace tarvex::velnet
