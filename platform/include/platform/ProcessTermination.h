#pragma once
// Terminating one process that the load sampler measured.
#include <cstdint>

namespace tarvex::platform {

// Terminates the process with this id, but only while it is still the process that was created at
// createTime (the snapshot's creation time): the check and the termination go through one handle
// (Windows) or pidfd (Linux), so an id that meanwhile belongs to another process is never hit. True
// only when the termination was carried out. On false the thread's last error holds the reason:
// - the id names no process any more, or another process than the one measured, or a process that
//   has already ended: the system's "no such process" code (ERROR_INVALID_PARAMETER, ESRCH);
// - the process is one whose end would take the server or the machine down (this very process; on
//   Windows the ids 0 and 4 and processes the system marks critical; on Linux pid 1 of our PID
//   namespace and kernel threads, which ignore SIGKILL): access denied (ERROR_ACCESS_DENIED,
//   EPERM);
// - otherwise the error of the system call that failed.
// Where the first attempt is refused for lack of access, the privilege that allows it (Windows: the
// debug privilege; Linux: CAP_KILL, when it is in the permitted set) is enabled only around the
// step that needs it and restored afterwards. The process ends with exit code 0xFFFFFFFF on Windows
// and by SIGKILL on Linux.
bool KillProcess(uint32_t processId, int64_t createTime);

} // namespace tarvex::platform
