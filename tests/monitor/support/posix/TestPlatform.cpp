#include "../TestPlatform.h"

#include "platform/ProcessTermination.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <sched.h>
#include <sstream>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace monitor_test {

bool PinToProcessor(unsigned index) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(index, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

uint64_t OwnCpuTime100ns() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 10'000'000 + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

std::string ImageNameFor(const std::string& baseName) {
    return baseName.substr(0, 15);
}

uint32_t OwnProcessId() {
    return static_cast<uint32_t>(getpid());
}

uint32_t NoSuchProcessError() {
    return ESRCH;
}

std::vector<uint32_t> ProtectedProcessIds() {
    return {1, OwnProcessId()};
}

bool EndedByTermination(const ChildExit& exit) {
    return exit.bySignal && exit.signal == SIGKILL;
}

uint32_t AccessDeniedError() {
    return EPERM;
}

namespace {

long ParentOf(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    long parent = -1;
    fields >> state >> parent;
    return parent;
}

// Drops to the unprivileged user 65534, keeping CAP_KILL permitted (not effective) when asked, and
// terminates the process. Exit code: 0 when it was terminated and CAP_KILL is no longer effective
// afterwards; the errno of a failed termination; 200 when CAP_KILL stayed effective; 201 when the
// set-up failed.
int KillAsUnprivileged(uint32_t processId, int64_t createTime, bool keepCapKill) {
    if (prctl(PR_SET_KEEPCAPS, 1) != 0 || setgroups(0, nullptr) != 0 ||
        setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
        return 201;
    }
    // From here on the process leaves straight away: the leak check at exit cannot inspect a
    // process that changed its user.
    cap_t caps = cap_init();
    cap_value_t kill = CAP_KILL;
    if (keepCapKill) {
        cap_set_flag(caps, CAP_PERMITTED, 1, &kill, CAP_SET);
    }
    bool set = cap_set_proc(caps) == 0;
    cap_free(caps);
    if (!set) {
        _exit(201);
    }
    bool killed = tarvex::platform::KillProcess(processId, createTime);
    int error = errno;
    cap_t after = cap_get_proc();
    cap_flag_value_t effective = CAP_CLEAR;
    cap_flag_value_t permitted = CAP_CLEAR;
    cap_get_flag(after, CAP_KILL, CAP_EFFECTIVE, &effective);
    cap_get_flag(after, CAP_KILL, CAP_PERMITTED, &permitted);
    cap_free(after);
    if (effective == CAP_SET || (permitted == CAP_SET) != keepCapKill) {
        _exit(200);
    }
    _exit(killed ? 0 : error);
}

} // namespace

int RunPlatformChildMode(const std::vector<std::string>& arguments) {
    if (arguments.size() == 4 && arguments[0] == "kill-unprivileged") {
        return KillAsUnprivileged(
            static_cast<uint32_t>(std::strtoul(arguments[1].c_str(), nullptr, 10)),
            std::strtoll(arguments[2].c_str(), nullptr, 10), arguments[3] == "1");
    }
    return -1;
}

bool TerminationIsIsolated(std::string& why) {
    // Inside its own PID namespace the test sees its namespace's init (pid 1), itself and its own
    // children, nothing else.
    DIR* proc = opendir("/proc");
    if (!proc) {
        why = "/proc cannot be read";
        return false;
    }
    long self = getpid();
    bool isolated = true;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == 1 || pid == self) {
            continue;
        }
        if (ParentOf(pid) != self && ParentOf(pid) != -1) {
            why = "process " + std::to_string(pid) +
                  " is not the test's own: run this test inside its own PID namespace "
                  "(unshare --pid --fork --mount-proc), as its ctest entry does";
            isolated = false;
            break;
        }
    }
    closedir(proc);
    return isolated;
}

} // namespace monitor_test
