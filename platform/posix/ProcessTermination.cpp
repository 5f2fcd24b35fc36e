#include "platform/ProcessTermination.h"

#include "ProcFs.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <poll.h>
#include <sys/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvex::platform {

namespace {

// Through the system calls themselves: not every C library declares the wrappers (glibc 2.36 does,
// but without C linkage for C++).
int OpenPidfd(pid_t processId) {
    return static_cast<int>(syscall(SYS_pidfd_open, processId, 0u));
}

bool SendKill(int pidfd) {
    return syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0u) == 0;
}

// A pidfd turns readable once its process has ended (a zombie included).
bool HasEnded(int pidfd) {
    pollfd entry{pidfd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (entry.revents & POLLIN);
}

// The analogue of enabling the debug privilege: when CAP_KILL is permitted but not effective, make
// it effective for this one call and drop it again at once. Capabilities belong to the calling
// thread, so no other thread of the server gains it meanwhile.
bool SendKillWithCapKill(int pidfd) {
    cap_t caps = cap_get_proc();
    if (!caps) {
        errno = EPERM;
        return false;
    }
    cap_flag_value_t permitted = CAP_CLEAR;
    cap_flag_value_t effective = CAP_CLEAR;
    cap_get_flag(caps, CAP_KILL, CAP_PERMITTED, &permitted);
    cap_get_flag(caps, CAP_KILL, CAP_EFFECTIVE, &effective);
    if (permitted != CAP_SET || effective == CAP_SET) {
        cap_free(caps);
        errno = EPERM;
        return false;
    }
    cap_value_t kill = CAP_KILL;
    cap_set_flag(caps, CAP_EFFECTIVE, 1, &kill, CAP_SET);
    if (cap_set_proc(caps) != 0) {
        int error = errno;
        cap_free(caps);
        errno = error;
        return false;
    }
    bool sent = SendKill(pidfd);
    int error = errno;
    cap_set_flag(caps, CAP_EFFECTIVE, 1, &kill, CAP_CLEAR);
    cap_set_proc(caps);
    cap_free(caps);
    errno = error;
    return sent;
}

} // namespace

bool KillProcess(uint32_t processId, int64_t createTime) {
    if (processId == 0 || processId > static_cast<uint32_t>(INT_MAX)) {
        errno = ESRCH;
        return false;
    }
    // Init of our PID namespace ignores SIGKILL (and its end would take every process with it), and
    // the server does not end itself.
    if (processId == 1 || processId == static_cast<uint32_t>(getpid())) {
        errno = EPERM;
        return false;
    }
    procfs::Descriptor pidfd(OpenPidfd(static_cast<pid_t>(processId)));
    if (!pidfd.IsValid()) {
        return false;
    }
    // The stat file read now belongs to the pidfd's process if that process has not ended by the
    // time the read is done: a live process keeps its id.
    char stat[1024];
    ssize_t length = procfs::ReadStat(-1, processId, stat, sizeof stat);
    procfs::StatFields fields;
    if (length <= 0 || !procfs::ParseStat(stat, static_cast<size_t>(length), fields) ||
        fields.processId != processId || HasEnded(pidfd.Get()) ||
        procfs::TicksTo100ns(fields.startTicks) != createTime) {
        errno = ESRCH;
        return false;
    }
    // A kernel thread ignores SIGKILL although the call succeeds.
    if (fields.flags & procfs::kKernelThreadFlag) {
        errno = EPERM;
        return false;
    }
    if (SendKill(pidfd.Get())) {
        return true;
    }
    if (errno != EPERM) {
        return false;
    }
    return SendKillWithCapKill(pidfd.Get());
}

} // namespace tarvex::platform
