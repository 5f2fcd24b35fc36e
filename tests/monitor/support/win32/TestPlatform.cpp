#include "../TestPlatform.h"

#include <windows.h>

namespace monitor_test {

bool PinToProcessor(unsigned index) {
    return SetProcessAffinityMask(GetCurrentProcess(), static_cast<DWORD_PTR>(1) << index) != 0;
}

uint64_t OwnCpuTime100ns() {
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) {
        return 0;
    }
    auto value = [](const FILETIME& time) {
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return value(kernel) + value(user);
}

std::string ImageNameFor(const std::string& baseName) {
    return baseName + ".exe";
}

uint32_t OwnProcessId() {
    return GetCurrentProcessId();
}

uint32_t NoSuchProcessError() {
    return ERROR_INVALID_PARAMETER;
}

std::vector<uint32_t> ProtectedProcessIds() {
    return {0, 4, OwnProcessId()};
}

bool EndedByTermination(const ChildExit& exit) {
    return exit.code == 0xFFFFFFFF;
}

uint32_t AccessDeniedError() {
    return ERROR_ACCESS_DENIED;
}

int RunPlatformChildMode(const std::vector<std::string>&) {
    return -1;
}

bool TerminationIsIsolated(std::string& why) {
    // Under Wine the snapshot holds the prefix's own processes, which stay idle, so a threshold
    // that only the test's burner reaches cannot hit anything else. On a real Windows machine it
    // could.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll && GetProcAddress(ntdll, "wine_get_version")) {
        return true;
    }
    why = "tests that terminate processes run only under Wine, never on a real Windows machine";
    return false;
}

} // namespace monitor_test
