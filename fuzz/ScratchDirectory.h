#pragma once
// A directory of the fuzz process's own, removed with what is in it when the process exits
// (libFuzzer leaves through exit() at the end of a bounded run). In memory (/dev/shm) where there
// is one: rewriting a file on ext4 waits for the disk, and a target rewrites one at every input.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarvex::fuzz {

inline const std::string& ScratchDirectory() {
    static const std::string path = [] {
        std::error_code error;
        const char* base = std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/tarvex-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::abort();
        }
        return pattern;
    }();
    static const bool registered = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchDirectory(), ignored);
        });
        return true;
    }();
    (void)registered;
    return path;
}

} // namespace tarvex::fuzz
