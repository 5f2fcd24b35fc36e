/*
 * Forks children as load for measurements: idle ones that wait in pause(), and one that spins on a
 * chosen processor. Each child ties its life to the parent's before entering its endless loop, and
 * the destructors kill and reap the children by id.
 */
#include "Sleepers.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In the child right after fork: die with the parent, even if it is already gone.
void DieWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that ended before prctl() sends no signal, so this check must come second.
    if (getppid() != parent) {
        _exit(0);
    }
}

void EndChild(pid_t child) {
    kill(child, SIGKILL);
    int status;
    waitpid(child, &status, 0);
}

} // namespace

SleeperGroup::SleeperGroup(size_t count) {
    m_children.reserve(count);
    pid_t parent = getpid();
    for (size_t i = 0; i < count; ++i) {
        pid_t child = fork();
        if (child == 0) {
            DieWithParent(parent);
            for (;;) {
                pause();
            }
        }
        if (child < 0) {
            perror("fork");
            break;
        }
        m_children.push_back(child);
    }
}

SleeperGroup::~SleeperGroup() {
    // All are signalled before the first wait, so they end side by side.
    for (pid_t child : m_children) {
        kill(child, SIGKILL);
    }
    for (pid_t child : m_children) {
        int status;
        waitpid(child, &status, 0);
    }
}

Burner::Burner(int processor) {
    pid_t parent = getpid();
    m_child = fork();
    if (m_child == 0) {
        DieWithParent(parent);
        prctl(PR_SET_NAME, "tvx_burner");
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(processor, &set);
        sched_setaffinity(0, sizeof set, &set);
        // Volatile keeps the compiler from removing the loop's work.
        volatile unsigned long spins = 0;
        for (;;) {
            spins = spins + 1;
        }
    }
}

Burner::~Burner() {
    // After a failed fork m_child is -1, and kill() with -1 would signal every process it may.
    if (m_child > 0) {
        EndChild(m_child);
    }
}

long long Burner::CpuNanoseconds() const {
    clockid_t clock;
    timespec ts{};
    if (clock_getcpuclockid(m_child, &clock) != 0 || clock_gettime(clock, &ts) != 0) {
        return -1;
    }
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
