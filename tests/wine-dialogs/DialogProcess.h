#pragma once
// Test support: a Windows program started by the test that shows dialogs, and what a user does to
// them, done with messages to the real controls from outside the program: find its dialog and its
// message boxes, read a control's text, click a button, pick a list entry. Works across processes
// because the window system carries the standard controls' messages between them.
#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

class DialogProcess {
public:
    DialogProcess() = default;
    DialogProcess(const DialogProcess&) = delete;
    DialogProcess& operator=(const DialogProcess&) = delete;
    // Ends the program if it still runs.
    ~DialogProcess();

    // Starts the program with the arguments (already quoted as needed) in its own directory. With
    // captureOutput its standard output and error go to a pipe that Output reads.
    bool Start(const std::string& program, const std::string& arguments = "",
               bool captureOutput = false);
    DWORD ProcessId() const { return m_process.dwProcessId; }

    // A top-level dialog of the program whose title is `title`, or whose title starts with
    // `title` when prefix is set; null when none is there within the time. Waits by looking again
    // every few milliseconds, and gives up early when the program ends. The dialog may not be
    // visible yet: a modal dialog shows once its first messages are handled (a message box that
    // one of them opens comes first).
    HWND WaitForDialog(const std::string& title, DWORD timeoutMs = 30000, bool prefix = false);
    // The program's top-level dialogs now (the visible ones only, unless told).
    std::vector<HWND> Dialogs(bool visibleOnly = true) const;
    // The program's exit code once it has ended; -1 when it does not end within the time.
    int64_t WaitForExit(DWORD timeoutMs = 30000);
    bool Running() const;
    // Everything the program wrote, once it has ended (captureOutput only).
    std::string Output();

private:
    PROCESS_INFORMATION m_process{};
    HANDLE m_output = nullptr;
};

// What a user sees and does, by control id.
std::string WindowText(HWND window);
std::string ItemText(HWND dialog, int id);
bool ItemEnabled(HWND dialog, int id);
bool ItemChecked(HWND dialog, int id);
// Clicks the button as the mouse does (a disabled button ignores it); returns at once, the
// program handles the click in its own time.
void Click(HWND dialog, int id);
// Types into an edit field: replaces its text.
void TypeText(HWND dialog, int id, const std::string& text);
std::vector<std::string> ListEntries(HWND dialog, int id);
int ListSelection(HWND dialog, int id);
// Selects an entry as a user's click does, notifying the dialog of the selection change.
void SelectListEntry(HWND dialog, int id, int index);
// The embedded page: the dialog's child dialog, or null.
HWND ChildDialog(HWND dialog);
// The message text of a message box.
std::string MessageBoxText(HWND box);
