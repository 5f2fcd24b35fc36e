/*
 * Starts a program with a command line built from separately quoted arguments, waits for it up to
 * the timeout and returns its exit code. A failed start, a timeout or an unreadable exit code
 * gives -1.
 */
#include "ChildProcess.h"

#include <windows.h>

namespace tarvex::cipher::test {

namespace {

// One argument quoted the way the C run-time's command-line parser splits it again.
std::string Quote(const std::string& argument) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote, so the held run is doubled there, with
        // one more for the quote itself: one backslash and a quote become three backslashes and a
        // quote. Before other characters the run goes out unchanged.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows, so a trailing run is doubled too; otherwise it would escape that
    // quote.
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

} // namespace

int RunChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                    int timeoutSeconds) {
    std::string commandLine = Quote(program);
    for (const auto& argument : arguments) {
        commandLine.push_back(' ');
        commandLine.append(Quote(argument));
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return -1;
    }
    CloseHandle(process.hThread);
    int result = -1;
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000) ==
        WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) {
            result = static_cast<int>(code);
        }
    } else {
        TerminateProcess(process.hProcess, 1);
        // Termination is only requested by the call above; this wait lasts until the process is
        // really gone.
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    CloseHandle(process.hProcess);
    return result;
}

} // namespace tarvex::cipher::test
