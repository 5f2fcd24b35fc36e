#pragma once
// A program run in a real terminal: a tmux server of the test's own (its own socket, so other
// suites' sessions are never touched) with one window of a given size. The test reads the screen
// as text and types keys as tmux names them ("Enter", "M-s", "BTab", "Down", "F1"...).
#include <string>

class TerminalSession {
public:
    TerminalSession();
    // Ends the tmux server and with it the program.
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Runs the shell command in a window of columns x rows; after it ends, the window shows
    // "EXIT=<code>" and stays open.
    bool Start(const std::string& command, int columns, int rows);
    // The screen as text, one line per row.
    std::string Screen() const;
    // Waits until the screen shows the text (or, with present false, no longer shows it); false
    // after the time-out, the screen then being in lastScreen.
    bool WaitFor(const std::string& text, bool present = true, int timeoutMs = 20000);
    // The cursor's place "x,y": newt puts it on the control that has the focus.
    std::string Cursor() const;
    // Waits until the cursor has left the given place; false after the time-out.
    bool WaitForCursorMove(const std::string& from, int timeoutMs = 20000);
    // Types the keys, one tmux key name or literal text each.
    void Keys(const std::string& keys);
    void Text(const std::string& text);
    // The exit code once the program has ended, -1 before (waits for it up to the time-out).
    int ExitCode(int timeoutMs = 20000);

    std::string lastScreen;

private:
    std::string Tmux(const std::string& arguments) const;
    std::string m_socket;
};

// Whether tmux can be run here.
bool TmuxAvailable();
