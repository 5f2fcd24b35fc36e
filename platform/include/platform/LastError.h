#pragma once
// The calling thread's last system error code (GetLastError on Windows, errno elsewhere).
#include <cstdint>

namespace tarvex::platform {

uint32_t GetLastSystemError();
void SetLastSystemError(uint32_t code);

// Saves the last error on construction and sets it again on destruction, so that clean-up calls
// (closing handles, unloading) cannot change the error a failed operation reports.
class LastErrorGuard {
public:
    LastErrorGuard() : m_code(GetLastSystemError()) {}
    ~LastErrorGuard() { SetLastSystemError(m_code); }
    LastErrorGuard(const LastErrorGuard&) = delete;
    LastErrorGuard& operator=(const LastErrorGuard&) = delete;

private:
    uint32_t m_code;
};

} // namespace tarvex::platform
