#pragma once
// What the monitor tests need to know of the platform they run on.
#include "ChildProcess.h"

#include <cstdint>
#include <string>
#include <vector>

namespace monitor_test {

uint32_t OwnProcessId();
// The image name a snapshot shows for a program file named baseName (".exe" added on Windows).
std::string ImageNameFor(const std::string& baseName);
// The system's codes for "no such process" and "access denied" as KillProcess leaves them.
uint32_t NoSuchProcessError();
uint32_t AccessDeniedError();
// Processes KillProcess must refuse here: this process, and pid 1 (Linux) or the ids 0 and 4
// (Windows).
std::vector<uint32_t> ProtectedProcessIds();
// Whether a child ended the way KillProcess ends a process: SIGKILL, or exit code 0xFFFFFFFF.
bool EndedByTermination(const ChildExit& exit);
// True when terminating real processes cannot hit anything but the test's own: on Linux the test
// runs in a PID namespace of its own and sees only its own processes; on Windows it runs under
// Wine.
bool TerminationIsIsolated(std::string& why);

// For child modes.
bool PinToProcessor(unsigned index);
uint64_t OwnCpuTime100ns();
int RunPlatformChildMode(const std::vector<std::string>& arguments); // -1: no such mode

} // namespace monitor_test
