#include "platform/ProcessTermination.h"

#include "platform/LastError.h"

#include <utility>
#include <windows.h>

namespace tarvex::platform {

namespace {

// Owns one kernel handle; closing it never changes the thread's last error.
class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE Get() const { return m_handle; }
    void Close() {
        if (m_handle) {
            LastErrorGuard keep;
            CloseHandle(std::exchange(m_handle, nullptr));
        }
    }

private:
    HANDLE m_handle;
};

// Terminate access as the termination needs it, and query access for the identity check on the same
// handle.
HANDLE OpenForTermination(uint32_t processId) {
    return OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
}

// The second open, with the debug privilege enabled around it only. Null with the last error of the
// step that failed.
HANDLE OpenWithDebugPrivilege(uint32_t processId) {
    HANDLE rawToken = nullptr;
    // The thread's token first, judged in the thread's own security context; the process's token
    // when the thread impersonates nobody.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, FALSE,
                         &rawToken)) {
        if (GetLastError() != ERROR_NO_TOKEN ||
            !OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                              &rawToken)) {
            return nullptr;
        }
    }
    Handle token(rawToken);

    TOKEN_PRIVILEGES enable{};
    enable.PrivilegeCount = 1;
    enable.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &enable.Privileges[0].Luid)) {
        return nullptr;
    }
    static_assert(sizeof(TOKEN_PRIVILEGES) == 16, "room for one privilege entry");
    TOKEN_PRIVILEGES previous{};
    DWORD previousSize = 0;
    if (!AdjustTokenPrivileges(token.Get(), FALSE, &enable, sizeof previous, &previous,
                               &previousSize)) {
        return nullptr;
    }
    if (GetLastError() == ERROR_NOT_ALL_ASSIGNED) {
        // The account does not hold the privilege.
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    HANDLE process = OpenForTermination(processId);
    DWORD openError = GetLastError();
    AdjustTokenPrivileges(token.Get(), FALSE, &previous, 0, nullptr, nullptr);
    token.Close();
    SetLastError(openError);
    return process;
}

typedef LONG(NTAPI* NtQueryInformationProcessFn)(HANDLE process, ULONG infoClass, PVOID buffer,
                                                 ULONG size, PULONG returned);
constexpr ULONG kProcessBreakOnTermination = 29;
constexpr LONG kStatusNotImplemented = static_cast<LONG>(0xC0000002);
constexpr LONG kStatusInvalidInfoClass = static_cast<LONG>(0xC0000003);

// True when the system marks the process critical (its end stops the machine), and also when the
// system knows the mark but will not tell it. A system that does not know the mark has no critical
// processes.
bool IsCriticalOrUnknown(HANDLE process) {
    auto query = reinterpret_cast<NtQueryInformationProcessFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    if (!query) {
        return true;
    }
    ULONG critical = 0;
    LONG status = query(process, kProcessBreakOnTermination, &critical, sizeof critical, nullptr);
    if (status == 0) {
        return critical != 0;
    }
    return status != kStatusInvalidInfoClass && status != kStatusNotImplemented;
}

int64_t FileTimeValue(const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
}

} // namespace

bool KillProcess(uint32_t processId, int64_t createTime) {
    // The idle and system processes, and the server itself.
    if (processId == 0 || processId == 4 || processId == GetCurrentProcessId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    HANDLE raw = OpenForTermination(processId);
    if (!raw) {
        if (GetLastError() != ERROR_ACCESS_DENIED) {
            return false;
        }
        raw = OpenWithDebugPrivilege(processId);
        if (!raw) {
            return false;
        }
    }
    Handle process(raw);

    // The handle holds the process object: what it tells is about the process that would be ended.
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(process.Get(), &creation, &exit, &kernel, &user)) {
        return false;
    }
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.Get(), &exitCode)) {
        return false;
    }
    if (FileTimeValue(creation) != createTime || exitCode != STILL_ACTIVE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (IsCriticalOrUnknown(process.Get())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return TerminateProcess(process.Get(), 0xFFFFFFFF) != FALSE;
}

} // namespace tarvex::platform
