/*
 * Starts, watches and ends a child process through posix_spawn and the wait calls. Start launches
 * the program with the child-mode switch in front of the caller's arguments. Wait and End both
 * collect the child's status and then set m_reaped, after which no method passes the id to the
 * system again, since it may by then belong to another process.
 */
#include "../ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace monitor_test {

ChildProcess ChildProcess::Start(const std::string& program,
                                 const std::vector<std::string>& arguments) {
    std::vector<std::string> words{program, "--monitor-child"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of words, which must not change or go away before
    // posix_spawn returns.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    ChildProcess child;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
        child.m_id = static_cast<uint32_t>(pid);
        child.m_reaped = false;
    }
    return child;
}

bool ChildProcess::IsValid() const {
    return m_id != 0;
}

bool ChildProcess::Wait(std::chrono::milliseconds timeout, ChildExit& exit) {
    if (m_reaped) {
        return false;
    }
    // waitpid has no timeout, so the child is polled every 5 ms. The poll comes before the
    // deadline check, so a zero timeout still checks once.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(static_cast<pid_t>(m_id), &status, WNOHANG);
        if (done == static_cast<pid_t>(m_id)) {
            m_reaped = true;
            exit.bySignal = WIFSIGNALED(status);
            exit.signal = exit.bySignal ? WTERMSIG(status) : 0;
            // An exit with code 3 gives code 3 and signal 0; a death by SIGKILL gives signal 9 and
            // code 0.
            exit.code = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 0;
            return true;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ChildProcess::IsRunning() {
    if (m_reaped) {
        return false;
    }
    // A child that ended but is not reaped yet is a zombie: not running.
    siginfo_t info{};
    // WNOWAIT leaves the status uncollected, so a later Wait can still report it. A result of 0
    // with si_pid still 0 means that the child has not ended.
    return waitid(P_PID, static_cast<id_t>(m_id), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

void ChildProcess::End() {
    if (!m_reaped) {
        // Still unreaped, so the id cannot have gone to another process.
        kill(static_cast<pid_t>(m_id), SIGKILL);
        int status;
        // Blocks until the killed child is collected, so no zombie remains; a signal that
        // interrupts the wait only restarts it.
        while (waitpid(static_cast<pid_t>(m_id), &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
    }
}

} // namespace monitor_test
