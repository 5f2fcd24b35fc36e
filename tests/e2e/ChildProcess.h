#pragma once
// A program the test starts and ends by its process id: standard input from /dev/null (or a given
// descriptor), standard output and error into files, extra environment variables.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            int status;
            waitpid(m_pid, &status, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // outputBase: the files outputBase.out and outputBase.err receive the output.
    bool Start(const std::vector<std::string>& argv, const std::string& outputBase,
               const std::vector<std::string>& extraEnvironment = {}, int stdinFd = -1) {
        // One child at a time; a started-again object forgets the ended one, so Signal, Wait and
        // the destructor reach the new child rather than taking it for ended.
        if (m_pid > 0 && !m_exited) {
            return false;
        }
        m_pid = -1;
        m_exited = false;
        m_status = 0;
        m_outFile = outputBase + ".out";
        m_errFile = outputBase + ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdinFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, 1, m_outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_errFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> args;
        for (const std::string& argument : argv) {
            args.push_back(const_cast<char*>(argument.c_str()));
        }
        args.push_back(nullptr);
        // The extra variables first: getenv takes the first of a name.
        std::vector<std::string> environment(extraEnvironment);
        for (char** variable = environ; *variable; ++variable) {
            environment.emplace_back(*variable);
        }
        std::vector<char*> env;
        for (std::string& variable : environment) {
            env.push_back(variable.data());
        }
        env.push_back(nullptr);
        m_started = std::chrono::steady_clock::now();
        int error =
            posix_spawn(&m_pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        return error == 0;
    }

    // Waits for the exit; false when the time ran out.
    bool Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        if (m_exited) {
            return true;
        }
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            pid_t done = waitpid(m_pid, &m_status, WNOHANG);
            if (done == m_pid) {
                m_exited = true;
                m_ended = std::chrono::steady_clock::now();
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void Signal(int signal) {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, signal);
        }
    }
    // The exit code, or -signal when a signal ended the process.
    int ExitCode() const {
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -WTERMSIG(m_status);
    }
    pid_t Pid() const { return m_pid; }
    std::chrono::steady_clock::time_point Ended() const { return m_ended; }
    std::string Out() const { return Read(m_outFile); }
    std::string Err() const { return Read(m_errFile); }

    // Runs to its end and gives the exit code (-1000 when it did not end in time).
    static int Run(const std::vector<std::string>& argv, const std::string& outputBase,
                   std::string* out = nullptr, std::string* err = nullptr,
                   const std::vector<std::string>& extraEnvironment = {}) {
        ChildProcess child;
        if (!child.Start(argv, outputBase, extraEnvironment) || !child.Wait()) {
            return -1000;
        }
        if (out) {
            *out = child.Out();
        }
        if (err) {
            *err = child.Err();
        }
        return child.ExitCode();
    }

private:
    static std::string Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    pid_t m_pid = -1;
    int m_status = 0;
    bool m_exited = false;
    std::string m_outFile;
    std::string m_errFile;
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::time_point m_ended;
};
