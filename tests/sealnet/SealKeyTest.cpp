// The key file and the key identifier.
#include "SealKey.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

#include "../platform/ScratchDirectory.h"
#include "SealTestSupport.h"

namespace tarvex::sealnet {
namespace {

using platform::testing::ScratchDirectory;

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The identifier is HMAC-SHA256(key, "sealnet key identifier")'s first 4 bytes, big-endian
// (computed independently with Python's hmac module), and not the key's CRC-32.
TEST(SealKeyIdentifier, IsTheKeyedHashNotACrc) {
    test::TestKey key = test::MakeKey(0); // bytes 00 01 02 ... 1f
    uint32_t id = 0;
    ASSERT_TRUE(KeyIdentifier(key.bytes, id));
    EXPECT_EQ(id, 0x89DE5033u);
    EXPECT_NE(id, 0x91267E8Au); // CRC-32 of the same 32 bytes
    uint32_t other = 0;
    ASSERT_TRUE(KeyIdentifier(test::MakeKey(1).bytes, other));
    EXPECT_NE(id, other);
}

TEST(SealKeyPath, SitsBesideTheModule) {
    EXPECT_EQ(KeyFilePathFor("/opt/tarvex/Network/Sealnet.so"), "/opt/tarvex/Network/sealnet.key");
    EXPECT_EQ(KeyFilePathFor("C:\\Tarvex\\Network\\Sealnet.dll"),
              "C:\\Tarvex\\Network\\sealnet.key");
    EXPECT_EQ(KeyFilePathFor("Sealnet.so"), "sealnet.key");
}

// Only a file of exactly 32 bytes is a key; anything else leaves no key (never a short or
// truncated one).
TEST(SealKeyFile, LoadsExactly32Bytes) {
    ScratchDirectory directory;
    std::string path = directory.File("sealnet.key");
    SealKey key;
    EXPECT_FALSE(LoadKeyFile(path, key)) << "missing file";
    EXPECT_FALSE(key.present);
    for (size_t size : {0u, 16u, 31u, 33u, 256u}) {
        WriteFile(path, std::vector<uint8_t>(size, 0x5a));
        EXPECT_FALSE(LoadKeyFile(path, key)) << size;
        EXPECT_FALSE(key.present) << size;
    }
    test::TestKey known = test::MakeKey(0);
    WriteFile(path, std::vector<uint8_t>(known.bytes, known.bytes + 32));
    ASSERT_TRUE(LoadKeyFile(path, key));
    EXPECT_TRUE(key.present);
    EXPECT_EQ(key.id, known.id);
    EXPECT_EQ(std::vector<uint8_t>(key.bytes, key.bytes + 32),
              std::vector<uint8_t>(known.bytes, known.bytes + 32));
}

TEST(SealKeyFile, GenerateWritesAFreshKeyThatLoadsBack) {
    ScratchDirectory directory;
    std::string path = directory.File("sealnet.key");
    SealKey first;
    ASSERT_TRUE(GenerateKeyFile(path, first));
    std::vector<uint8_t> firstFile = ReadFile(path);
    ASSERT_EQ(firstFile.size(), 32u);
    EXPECT_EQ(firstFile, std::vector<uint8_t>(first.bytes, first.bytes + 32));
    SealKey loaded;
    ASSERT_TRUE(LoadKeyFile(path, loaded));
    EXPECT_EQ(loaded.id, first.id);

    SealKey second;
    ASSERT_TRUE(GenerateKeyFile(path, second));
    EXPECT_NE(ReadFile(path), firstFile);
    EXPECT_NE(second.id, first.id);
    // Replaced atomically: nothing but the key file is left in the directory.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(directory.Path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(SealKeyFile, GenerateIntoAMissingDirectoryFailsAndKeepsTheKey) {
    ScratchDirectory directory;
    SealKey key;
    test::TestKey known = test::MakeKey(3);
    std::memcpy(key.bytes, known.bytes, 32);
    key.id = known.id;
    key.present = true;
    EXPECT_FALSE(GenerateKeyFile(directory.File("no/such/dir/sealnet.key"), key));
    EXPECT_TRUE(key.present);
    EXPECT_EQ(key.id, known.id);
}

} // namespace
} // namespace tarvex::sealnet
