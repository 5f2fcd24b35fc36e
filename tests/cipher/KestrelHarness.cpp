/*
 * Gives the cipher tests a private copy of the built library and independent results to compare it
 * with. A test makes a scratch directory, may write a key file there, and then loads the copy,
 * whose exports are bound into a table of function pointers. The reference CRC and keystream are
 * computed here without calling the library. A separate entry point reports the key identifier
 * from a child process through a text file.
 */
#include "KestrelHarness.h"

#include "platform/ModulePath.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>

namespace tarvex::cipher::test {

namespace fs = std::filesystem;

// Located from the test program's own path, not the working directory: a program in /b finds the
// library in /b/Network.
fs::path BuiltLibraryPath() {
    fs::path program(platform::ProgramFilePath());
    return program.parent_path() / "Network" /
           (std::string(KESTREL_LIBRARY_BASENAME) + platform::DynamicLibrary::FileExtension());
}

ScratchDirectory::ScratchDirectory() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("kestrel-test-" + std::to_string(random()) + "-" +
                                     std::to_string(counter.fetch_add(1)));
        std::error_code error;
        // create_directory returns false for a name that already exists, so a directory is never
        // shared with an earlier run; another name is tried, up to 100 times.
        if (fs::create_directory(candidate, error)) {
            m_path = candidate;
            return;
        }
    }
    ADD_FAILURE() << "cannot make a scratch directory under " << base.string();
}

ScratchDirectory::~ScratchDirectory() {
    // The path is empty when the constructor found no usable name, and then there is nothing to
    // remove.
    if (!m_path.empty()) {
        std::error_code error;
        fs::remove_all(m_path, error);
        EXPECT_FALSE(error) << "cannot remove " << m_path.string() << ": " << error.message();
    }
}

KestrelCopy::KestrelCopy(fs::path directory) : m_directory(std::move(directory)) {
}

fs::path KestrelCopy::LibraryPath() const {
    return m_directory / BuiltLibraryPath().filename();
}

fs::path KestrelCopy::KeyFilePath() const {
    return m_directory / KESTREL_KEY_FILE_NAME;
}

// The error string must be empty on entry, because the result is judged by it at the end. Missing
// exports are collected, so one message names them all.
bool KestrelCopy::Load(std::string& error) {
    fs::path target = LibraryPath();
    std::error_code copyError;
    // A library already in the directory is kept, so loading again uses the same file.
    if (!fs::exists(target, copyError) && !fs::copy_file(BuiltLibraryPath(), target, copyError)) {
        error = "cannot copy " + BuiltLibraryPath().string() + ": " + copyError.message();
        return false;
    }
    m_library = platform::DynamicLibrary::LoadFromPath(target.string());
    if (!m_library.IsLoaded()) {
        error = "cannot load " + target.string();
        return false;
    }
    auto bind = [&](auto& slot, const char* name) {
        slot =
            reinterpret_cast<std::remove_reference_t<decltype(slot)>>(m_library.FindExport(name));
        if (!slot) {
            error += std::string(error.empty() ? "" : ", ") + "missing export " + name;
        }
    };
    bind(m_api.Create, "RC4Create");
    bind(m_api.Close, "RC4Close");
    bind(m_api.GenerateKey, "RC4GenerateKey");
    bind(m_api.GetKeyID, "RC4GetKeyID");
    bind(m_api.Perform, "RC4Perform");
    bind(m_api.PerformInplace, "RC4PerformInplace");
    bind(m_api.ProcessByte, "RC4ProcessByte");
    return error.empty();
}

void KestrelCopy::Unload() {
    // The pointers lead into the library's code, so they are cleared before it is unloaded.
    m_api = KestrelApi{};
    m_library.Unload();
}

Bytes ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path.string();
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const fs::path& path, const Bytes& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    return out.good();
}

std::vector<std::string> DirectoryEntries(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order; sorting makes the result comparable with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t ReferenceCrc32(const Bytes& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
            // polynomial is applied only when a 1 is shifted out. A value of 1 becomes 0xEDB88320,
            // and 2 becomes 1.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Plain RC4: the key shuffles the table, then each output byte is picked after one more swap. The
// key must not be empty, since its length is used as a divisor.
Bytes ReferenceKeystream(const Bytes& key, size_t length) {
    int s[256];
    for (int n = 0; n < 256; ++n) {
        s[n] = n;
    }
    for (int n = 0, j = 0; n < 256; ++n) {
        // With the one-byte key 1, the first step gives j = 0 + 0 + 1 = 1 and swaps entries 0 and
        // 1.
        j = (j + s[n] + key[n % key.size()]) % 256;
        std::swap(s[n], s[j]);
    }
    Bytes out(length);
    for (size_t k = 0, i = 0, j = 0; k < length; ++k) {
        i = (i + 1) % 256;
        j = (j + s[i]) % 256;
        std::swap(s[i], s[j]);
        out[k] = static_cast<uint8_t>(s[(s[i] + s[j]) % 256]);
    }
    return out;
}

Bytes FromHex(const std::string& hex) {
    Bytes out;
    // Takes two digits at a time, so "0aff" gives 10 and 255; a single digit left at the end is
    // ignored.
    for (size_t n = 0; n + 1 < hex.size(); n += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(n, 2), nullptr, 16)));
    }
    return out;
}

std::string ToHex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Repeatable test data: equal seeds give equal bytes. The unsigned arithmetic wraps by design, and
// the bytes come from bits 16 to 23 of the state. Seed 0 starts at state 1 and gives 198 first.
Bytes PatternBytes(size_t length, uint32_t seed) {
    Bytes out(length);
    uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : out) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    return out;
}

void KestrelFixture::LoadWithKey(const Bytes& key) {
    // The key file is in place before the library loads. A failed assertion leaves only this
    // function, not the test that called it.
    ASSERT_TRUE(WriteFileBytes(m_kestrel.KeyFilePath(), key));
    Load();
}

void KestrelFixture::Load() {
    std::string error;
    ASSERT_TRUE(m_kestrel.Load(error)) << error;
}

Bytes KestrelFixture::Keystream(size_t length) const {
    StreamPtr stream = m_kestrel.CreateStream();
    EXPECT_NE(stream, nullptr);
    // RC4 combines its keystream with the data by exclusive or, so a buffer of zeros turns into
    // the keystream itself.
    Bytes out(length, 0);
    if (stream) {
        Api().PerformInplace(stream.get(), out.data(), static_cast<uint32_t>(out.size()));
    }
    return out;
}

Bytes KeystreamOfKeyFile(const Bytes& keyFileContent, size_t length) {
    // Declared first so that it is destroyed last: Windows cannot delete a library file that is
    // still loaded.
    ScratchDirectory directory;
    KestrelCopy kestrel(directory.Path());
    std::string error;
    EXPECT_TRUE(WriteFileBytes(kestrel.KeyFilePath(), keyFileContent));
    EXPECT_TRUE(kestrel.Load(error)) << error;
    if (!error.empty()) {
        return Bytes();
    }
    StreamPtr stream = kestrel.CreateStream();
    EXPECT_NE(stream, nullptr);
    Bytes out(length, 0);
    if (stream) {
        kestrel.Api().PerformInplace(stream.get(), out.data(), static_cast<uint32_t>(length));
    }
    return out;
}

// Returns 0 when the report was written, 2 when the export is missing and 3 when the file failed.
// The library's own result goes into the file, not the exit code.
int ReportKeyIdMain(const std::string& libraryPath, const std::string& outputPath) {
    platform::DynamicLibrary library = platform::DynamicLibrary::LoadFromPath(libraryPath);
    auto getKeyId = reinterpret_cast<PFN_RC4GetKeyID>(library.FindExport("RC4GetKeyID"));
    if (!getKeyId) {
        return 2;
    }
    uint32_t keyId = 0;
    int32_t result = getKeyId(&keyId);
    std::FILE* out = std::fopen(outputPath.c_str(), "w");
    if (!out) {
        return 3;
    }
    std::fprintf(out, "%d %u\n", static_cast<int>(result), static_cast<unsigned>(keyId));
    // Buffered output may reach the file only on closing, so a failed close counts as a failed
    // write.
    return std::fclose(out) == 0 ? 0 : 3;
}

} // namespace tarvex::cipher::test
