#pragma once
// Test helper: makes this process's writes to files fail beyond a size, where the system offers
// such a limit (RLIMIT_FSIZE), so that a test can watch a writer fail half way. The old limit comes
// back when the object goes out of scope. Not for use while other threads write files.
#include <cstdint>

namespace tarvex::platform::testing {

class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False where the system has no such limit or it could not be set.
    bool IsActive() const { return m_active; }

private:
    bool m_active = false;
    uint64_t m_savedSoft = 0;
    uint64_t m_savedHard = 0;
    void (*m_savedHandler)(int) = nullptr;
};

} // namespace tarvex::platform::testing
