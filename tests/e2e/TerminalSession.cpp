/*
 * Drives a program in a private tmux server by running one tmux command line per operation through
 * popen and reading what it prints. Start has to come first, as the later calls address its
 * session, ui. WaitFor leaves its latest capture in lastScreen, where ExitCode finds the marker
 * printed by Start's shell line.
 */
#include "TerminalSession.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

std::string Run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t count;
        while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, count);
        }
        pclose(pipe);
    }
    return output;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace

bool TmuxAvailable() {
    return system("tmux -V >/dev/null 2>&1") == 0;
}

TerminalSession::TerminalSession() {
    static std::atomic<int> counter{0};
    m_socket = "tarvex-ui-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

TerminalSession::~TerminalSession() {
    // Asked before kill-server, since afterwards no server is left to name its socket.
    std::string socket = Tmux("display-message -p '#{socket_path}'");
    Tmux("kill-server");
    // The server leaves its socket file behind; the next run should find a clean directory.
    while (!socket.empty() && (socket.back() == '\n' || socket.back() == '\r')) {
        socket.pop_back();
    }
    if (socket.find("/" + m_socket) != std::string::npos) {
        unlink(socket.c_str());
    }
}

std::string TerminalSession::Tmux(const std::string& arguments) const {
    return Run("tmux -L " + m_socket + " -f /dev/null " + arguments + " 2>/dev/null");
}

bool TerminalSession::Start(const std::string& command, int columns, int rows) {
    // The sleep keeps the pane alive; without it the session would close and take the EXIT line
    // along.
    std::string shell = command + "; echo EXIT=$?; exec sleep 3600";
    // Quoted twice: the outer layer is for popen's shell, the inner for the one tmux starts.
    Tmux("new-session -d -s ui -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
         " " + Quoted("sh -c " + Quoted(shell)));
    return Tmux("has-session -t ui; echo $?").find('0') != std::string::npos;
}

std::string TerminalSession::Screen() const {
    return Tmux("capture-pane -p -t ui");
}

bool TerminalSession::WaitFor(const std::string& text, bool present, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        lastScreen = Screen();
        if ((lastScreen.find(text) != std::string::npos) == present) {
            return true;
        }
        // Checked after the look, so even a zero time-out reads the screen once.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // The screen is another process's: there is no event to wait on but its next state.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string TerminalSession::Cursor() const {
    return Tmux("display-message -p -t ui '#{cursor_x},#{cursor_y}'");
}

bool TerminalSession::WaitForCursorMove(const std::string& from, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The place to leave must be an unaltered result of Cursor(): tmux ends it with a newline, so
    // a bare "3,4" would never match.
    while (Cursor() == from) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void TerminalSession::Keys(const std::string& keys) {
    // Left unquoted so that the shell splits "Down Enter" into two keys.
    Tmux("send-keys -t ui " + keys);
}

void TerminalSession::Text(const std::string& text) {
    Tmux("send-keys -t ui -l " + Quoted(text));
}

int TerminalSession::ExitCode(int timeoutMs) {
    if (!WaitFor("EXIT=", true, timeoutMs)) {
        return -1;
    }
    size_t at = lastScreen.find("EXIT=");
    // Parsing starts behind the five characters of the marker: EXIT=3 gives 3.
    return atoi(lastScreen.c_str() + at + 5);
}
