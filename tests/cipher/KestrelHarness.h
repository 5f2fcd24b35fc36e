#pragma once
// Test helpers for the cipher library: every test works on its own copy of the built library in a
// fresh directory, because the key file lives beside the library and must not be shared between
// tests. Each copy is a separate module with its own key store.
#include "Kestrel.h"
#include "platform/DynamicLibrary.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tarvex::cipher::test {

using Bytes = std::vector<uint8_t>;

// <directory of this test program>/Network/kestrel.so or kestrel.dll.
std::filesystem::path BuiltLibraryPath();

// A new, empty directory under the system's temporary directory, removed with its content when the
// object goes.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The seven exports, resolved by name.
struct KestrelApi {
    PFN_RC4Create Create = nullptr;
    PFN_RC4Close Close = nullptr;
    PFN_RC4GenerateKey GenerateKey = nullptr;
    PFN_RC4GetKeyID GetKeyID = nullptr;
    PFN_RC4Perform Perform = nullptr;
    PFN_RC4PerformInplace PerformInplace = nullptr;
    PFN_RC4ProcessByte ProcessByte = nullptr;
};

struct StreamCloser {
    PFN_RC4Close close;
    void operator()(RC4Stream* stream) const { close(stream); }
};
using StreamPtr = std::unique_ptr<RC4Stream, StreamCloser>;

// A copy of the built library in one directory. Load copies it there (once) and loads it by its
// full path, which runs the library's load hook against that directory's key file.
class KestrelCopy {
public:
    explicit KestrelCopy(std::filesystem::path directory);

    // False (with the reason in error) when the copy or the load failed or an export is missing.
    bool Load(std::string& error);
    // Unloads, which runs the library's unload hook; Load may be called again afterwards.
    void Unload();

    const KestrelApi& Api() const { return m_api; }
    StreamPtr CreateStream() const { return StreamPtr(m_api.Create(), StreamCloser{m_api.Close}); }
    std::filesystem::path LibraryPath() const;
    std::filesystem::path KeyFilePath() const;
    // The address of an export, or null; for checking what the library shows.
    void* FindExport(const char* name) const { return m_library.FindExport(name); }

private:
    std::filesystem::path m_directory;
    platform::DynamicLibrary m_library;
    KestrelApi m_api;
};

// Whole-file helpers; ReadFileBytes fails the calling test when the file cannot be read.
Bytes ReadFileBytes(const std::filesystem::path& path);
bool WriteFileBytes(const std::filesystem::path& path, const Bytes& content);
// The names of the entries of a directory, sorted.
std::vector<std::string> DirectoryEntries(const std::filesystem::path& directory);

// Independent reference implementations: bit by bit CRC-32 and the textbook RC4 keystream.
uint32_t ReferenceCrc32(const Bytes& data);
Bytes ReferenceKeystream(const Bytes& key, size_t length);

Bytes FromHex(const std::string& hex);
std::string ToHex(const Bytes& bytes);
// length bytes of a fixed, non-repeating-looking pattern.
Bytes PatternBytes(size_t length, uint32_t seed);

// A test's own directory with a copy of the library in it, not yet loaded.
class KestrelFixture : public ::testing::Test {
protected:
    // Writes the key file, then loads the library; the test stops if either fails.
    void LoadWithKey(const Bytes& key);
    void Load();
    const KestrelApi& Api() const { return m_kestrel.Api(); }
    // Keystream bytes of a new stream of the loaded library.
    Bytes Keystream(size_t length) const;

    ScratchDirectory m_directory;
    KestrelCopy m_kestrel{m_directory.Path()};
};

// The first length keystream bytes that a library with this key file content produces, from a
// copy of its own.
Bytes KeystreamOfKeyFile(const Bytes& keyFileContent, size_t length);

// The child mode of the test program: "<program> --report-key-id <library> <output file>" loads the
// library, calls RC4GetKeyID and writes "<result> <key id>" to the output file.
constexpr const char kReportKeyIdFlag[] = "--report-key-id";
int ReportKeyIdMain(const std::string& libraryPath, const std::string& outputPath);

} // namespace tarvex::cipher::test
