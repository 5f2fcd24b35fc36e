/*
 * Starts, watches and ends a child process through its Windows process handle. Start keeps the
 * handle, Wait and IsRunning test it, and End closes it and sets it to zero, after which the other
 * methods treat the child as gone. Unlike a POSIX wait, a successful Wait uses nothing up and can
 * be repeated until End.
 */
#include "../ChildProcess.h"

#include <utility>
#include <windows.h>

namespace monitor_test {

namespace {
HANDLE AsHandle(intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}
} // namespace

ChildProcess ChildProcess::Start(const std::string& program,
                                 const std::vector<std::string>& arguments) {
    // Only the program is quoted, so an argument containing a space would reach the child as two.
    std::string commandLine = "\"" + program + "\" --monitor-child";
    for (const std::string& argument : arguments) {
        commandLine += " " + argument;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ChildProcess child;
    if (CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &info)) {
        // The thread handle is not needed; closing it does not affect the running child.
        CloseHandle(info.hThread);
        child.m_id = info.dwProcessId;
        child.m_handle = reinterpret_cast<intptr_t>(info.hProcess);
        child.m_reaped = false;
    }
    return child;
}

bool ChildProcess::IsValid() const {
    return m_handle != 0;
}

bool ChildProcess::Wait(std::chrono::milliseconds timeout, ChildExit& exit) {
    if (!m_handle) {
        return false;
    }
    if (WaitForSingleObject(AsHandle(m_handle), static_cast<DWORD>(timeout.count())) !=
        WAIT_OBJECT_0) {
        return false;
    }
    DWORD code = 0;
    GetExitCodeProcess(AsHandle(m_handle), &code);
    exit = ChildExit{false, 0, code};
    m_reaped = true;
    return true;
}

bool ChildProcess::IsRunning() {
    // Asks the handle rather than the exit code, because a child that exits with 259
    // (STILL_ACTIVE) would look alive.
    return m_handle && WaitForSingleObject(AsHandle(m_handle), 0) == WAIT_TIMEOUT;
}

void ChildProcess::End() {
    if (m_handle) {
        // The handle keeps the process object, so this is the child whatever its id now names.
        if (WaitForSingleObject(AsHandle(m_handle), 0) == WAIT_TIMEOUT) {
            // Exit code 1 differs from the 0xFFFFFFFF that EndedByTermination looks for.
            // TerminateProcess does not wait for the end, hence the bounded wait of 10 seconds
            // after it.
            TerminateProcess(AsHandle(m_handle), 1);
            WaitForSingleObject(AsHandle(m_handle), 10000);
        }
        CloseHandle(AsHandle(std::exchange(m_handle, 0)));
        m_reaped = true;
    }
}

} // namespace monitor_test
