#include "ServiceContext.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

namespace {
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
struct SidFreer {
    void operator()(PSID sid) const { FreeSid(sid); }
};
} // namespace

// The token's groups decide on Windows, where a service's logon never holds the interactive group.
// Wine gives every process, services included, one token that holds it; there the process whose
// parent is the service control manager (services.exe in the system directory) is the service all
// the same, since no user starts a program from the service manager.
static bool StartedByServiceManager() {
    DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    std::unique_ptr<void, HandleCloser> snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) {
        snapshot.release();
        return false;
    }
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.get(), &entry); more;
         more = Process32Next(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    if (parent == 0) {
        return false;
    }
    std::unique_ptr<void, HandleCloser> process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent));
    if (!process) {
        return false;
    }
    char image[MAX_PATH * 2];
    DWORD length = sizeof image;
    if (!QueryFullProcessImageNameA(process.get(), 0, image, &length)) {
        return false;
    }
    char system[MAX_PATH];
    UINT systemLength = GetSystemDirectoryA(system, sizeof system);
    if (systemLength == 0 || systemLength >= sizeof system) {
        return false;
    }
    std::string expected = std::string(system) + "\\services.exe";
    return lstrcmpiA(image, expected.c_str()) == 0;
}

// The rule of the mode choice: the interactive group S-1-5-4 in the token means a user.
static bool TokenSaysService() {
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

bool IsServiceContext() {
    return TokenSaysService() || StartedByServiceManager();
}
