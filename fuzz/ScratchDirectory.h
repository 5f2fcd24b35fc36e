#pragma once
// A directory of the fuzz process's own, removed with what is in it when the process exits
// (libFuzzer leaves through exit() at the end of a bounded run; after a crash the runner's
// TARVEX_FUZZ_SCRATCH folder, where the directory then is, goes with the runner). In memory
// (/dev/shm) where there is one: rewriting a file on ext4 waits for the disk, and a target rewrites
// one at every input.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarvex::fuzz {

inline const std::string& ScratchDirectory() {
    static const std::string path = [] {
        std::error_code error;
        // The runner names a folder of its own, which it removes even after a crash.
        const char* base = std::getenv("TARVEX_FUZZ_SCRATCH");
        if (!base || !*base) {
            base = std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : "/tmp";
        }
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
