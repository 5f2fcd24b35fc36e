// Where the key file is looked for, given the library's own path, including the fall-back to the
// bare name when the path is missing, has no directory or is too long for the 1024-byte buffer.
#include "KeyFilePath.h"

#include "platform/ModulePath.h"

#include <gtest/gtest.h>

namespace tarvex::cipher {
namespace {

const std::string kBare = "kestrel.key";

std::string Dir(const std::string& name) {
    return name + platform::PathSeparator();
}

TEST(KeyFilePath, ReplacesTheFileNameAfterTheLastSeparator) {
    std::string directory = Dir("") + Dir("opt") + Dir("tarvex") + Dir("Network");
    EXPECT_EQ(KeyFilePathBeside(directory + "kestrel.so"), directory + kBare);
    EXPECT_EQ(KeyFilePathBeside(directory + "other.name.dll"), directory + kBare);
    EXPECT_EQ(KeyFilePathBeside(Dir("") + "k.so"), Dir("") + kBare);
}

TEST(KeyFilePath, ForwardSlashSeparatesEverywhere) {
    EXPECT_EQ(KeyFilePathBeside("lib/dir/kestrel.so"), "lib/dir/" + kBare);
}

TEST(KeyFilePath, FallsBackToTheBareNameWithoutAUsablePath) {
    EXPECT_EQ(KeyFilePathBeside(""), kBare);
    EXPECT_EQ(KeyFilePathBeside("kestrel.so"), kBare);
}

// The result with the terminating zero must fit 1024 bytes: 1023 characters at most.
TEST(KeyFilePath, FallsBackWhenTheResultWouldNotFitTheBuffer) {
    auto moduleInDirectoryOf = [](size_t directoryLength) {
        return std::string(directoryLength - 1, 'd') + platform::PathSeparator() + "k.so";
    };
    size_t largest = kKeyPathBufferSize - 1 - kBare.size();
    std::string fits = KeyFilePathBeside(moduleInDirectoryOf(largest));
    EXPECT_EQ(fits.size(), kKeyPathBufferSize - 1);
    EXPECT_EQ(fits.substr(largest), kBare);
    EXPECT_EQ(KeyFilePathBeside(moduleInDirectoryOf(largest + 1)), kBare);
}

TEST(KeyFilePath, FallsBackWhenTheModulePathItselfDoesNotFit) {
    // A short key path could be built, but the library's path cannot be fetched whole.
    std::string modulePath = Dir("x") + std::string(kKeyPathBufferSize - 2, 'n');
    ASSERT_EQ(modulePath.size(), kKeyPathBufferSize);
    EXPECT_EQ(KeyFilePathBeside(modulePath), kBare);
    modulePath.pop_back();
    EXPECT_EQ(KeyFilePathBeside(modulePath), Dir("x") + kBare);
}

} // namespace
} // namespace tarvex::cipher
