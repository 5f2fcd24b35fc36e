#pragma once
// Child processes of a test: this test program run again (or a copy of it under another name) with
// "--monitor-child" and a mode, so that a test can measure and terminate real processes it owns.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace monitor_test {

struct ChildExit {
    bool bySignal = false; // Linux: ended by a signal
    int signal = 0;
    uint32_t code = 0; // the exit code (Windows: 0xFFFFFFFF after a termination)
};

// One child; ended (by its own id, through the handle or unreaped pid this object holds) and
// reaped when the object goes. Move-only.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` with "--monitor-child" followed by the arguments. Check IsValid().
    static ChildProcess Start(const std::string& program,
                              const std::vector<std::string>& arguments);

    bool IsValid() const;
    uint32_t Id() const { return m_id; }
    // Waits up to the timeout for the child to end; false while it still runs.
    bool Wait(std::chrono::milliseconds timeout, ChildExit& exit);
    bool IsRunning();
    // Ends the child now and reaps it.
    void End();

private:
    uint32_t m_id = 0;
    intptr_t m_handle = 0; // Windows: the process handle
    bool m_reaped = true;
};

// This test program's file.
std::string ThisProgram();
// A copy of this test program named baseName (".exe" added on Windows) in a folder of its own
// beside it, so that a child's image name tells it apart from the test. Empty when it cannot be
// made.
std::string CopyOfThisProgram(const std::string& baseName);
// Removes the folder of the copies (their processes must have ended).
void RemoveProgramCopies();

// The child side: runs the mode in arguments[0]; returns the exit code.
//   burn <seconds> [processor]: keeps one processor busy (pinned to it when given) for that long;
//                                exits with its share of one processor in percent over its life.
//   sleep <seconds>:             sleeps that long.
// Platforms may add modes of their own.
int RunChildMode(const std::vector<std::string>& arguments);

} // namespace monitor_test
