#include "ServiceContext.h"

#include <memory>
#include <vector>
#include <windows.h>

namespace {
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
struct SidFreer {
    void operator()(PSID sid) const { FreeSid(sid); }
};
} // namespace

bool IsServiceContext() {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
        return true;
    }
    std::unique_ptr<void, HandleCloser> token(rawToken);
    DWORD size = 0;
    if (GetTokenInformation(rawToken, TokenGroups, nullptr, 0, &size) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return true;
    }
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(rawToken, TokenGroups, buffer.data(), size, &size)) {
        return true;
    }
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID rawInteractive = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_INTERACTIVE_RID, 0, 0, 0, 0, 0, 0, 0,
                                  &rawInteractive)) {
        return true;
    }
    std::unique_ptr<void, SidFreer> interactive(rawInteractive);
    const TOKEN_GROUPS* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    // The attributes are not looked at: a deny-only interactive group still means a user.
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        if (EqualSid(groups->Groups[i].Sid, rawInteractive)) {
            return false;
        }
    }
    return true;
}
