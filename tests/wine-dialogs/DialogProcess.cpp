/*
 * Starts a Windows program, finds its dialogs from outside and drives their controls with window
 * messages. Start must come first, since Dialogs, WaitForDialog, Running and WaitForExit work on
 * the process handle and id it stores. WaitForDialog repeats the search of Dialogs until a title
 * matches, and the window it returns goes to the free functions. Those keep no state and look a
 * control up again by its id on each call.
 */
#include "DialogProcess.h"

namespace {

struct Search {
    DWORD processId;
    bool visibleOnly;
    std::vector<HWND> found;
};

// Runs once per top-level window. The system's dialog class "#32770" covers message boxes too, so
// both kinds are collected.
BOOL CALLBACK CollectDialog(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (processId == search->processId && (!search->visibleOnly || IsWindowVisible(window)) &&
        std::string(className) == "#32770") {
        search->found.push_back(window);
    }
    return TRUE;
}

} // namespace

DialogProcess::~DialogProcess() {
    if (m_process.hProcess) {
        if (Running()) {
            TerminateProcess(m_process.hProcess, 255);
            // TerminateProcess only requests the end, so wait, for at most ten seconds, until the
            // process is really gone.
            WaitForSingleObject(m_process.hProcess, 10000);
        }
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }
    if (m_output) {
        CloseHandle(m_output);
    }
}

bool DialogProcess::Start(const std::string& program, const std::string& arguments,
                          bool captureOutput) {
    std::string directory = program.substr(0, program.find_last_of('\\'));
    std::string commandLine = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    HANDLE writeEnd = nullptr;
    if (captureOutput) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&m_output, &writeEnd, &inherit, 0)) {
            return false;
        }
        // The security attributes made both ends inheritable; the program is to get only the write
        // end.
        SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
    }
    bool started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr,
                                  captureOutput ? TRUE : FALSE, 0, nullptr, directory.c_str(),
                                  &startup, &m_process) != 0;
    // While a write end stays open here, the read loop in Output would never see the end of the
    // pipe.
    if (writeEnd) {
        CloseHandle(writeEnd); // the program holds its own copy
    }
    return started;
}

// Blocks until the last write end of the pipe is closed, when ReadFile fails. The data is
// consumed, so a second call returns an empty text.
std::string DialogProcess::Output() {
    std::string text;
    if (!m_output) {
        return text;
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(m_output, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    return text;
}

bool DialogProcess::Running() const {
    return m_process.hProcess && WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT;
}

std::vector<HWND> DialogProcess::Dialogs(bool visibleOnly) const {
    Search search{m_process.dwProcessId, visibleOnly, {}};
    // EnumWindows returns only after the last callback, so a pointer to the local search is valid
    // throughout.
    EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND DialogProcess::WaitForDialog(const std::string& title, DWORD timeoutMs, bool prefix) {
    DWORD start = GetTickCount();
    for (;;) {
        for (HWND dialog : Dialogs(false)) {
            std::string text = WindowText(dialog);
            if (prefix ? text.rfind(title, 0) == 0 : text == title) {
                return dialog;
            }
        }
        // Tested after the search, so at least one look happens even with a timeout of 0. The
        // unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 it gives
        // 32 ms.
        if (!Running() || GetTickCount() - start > timeoutMs) {
            return nullptr;
        }
        // The program's dialog appears in its own time; look again shortly.
        WaitForSingleObject(m_process.hProcess, 20);
    }
}

// The 64-bit result keeps -1 apart from an exit code of 0xFFFFFFFF, which comes back as
// 4294967295.
int64_t DialogProcess::WaitForExit(DWORD timeoutMs) {
    if (WaitForSingleObject(m_process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(m_process.hProcess, &code);
    return code;
}

namespace {
// Texts are read as UTF-16 and narrowed: the window system converts a control's text for another
// process reliably only in its own character set (the dialogs hold ASCII).
std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) {
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return narrow;
}
} // namespace

std::string WindowText(HWND window) {
    if (!window) {
        return {};
    }
    LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    // One more for the terminator, which the copied count leaves out: "4000" has length 4, needs 5
    // and is cut back to 4.
    std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
    LRESULT copied =
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return Narrow(text);
}

std::string ItemText(HWND dialog, int id) {
    return WindowText(GetDlgItem(dialog, id));
}

bool ItemEnabled(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item && IsWindowEnabled(item);
}

bool ItemChecked(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item && SendMessageA(item, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Click(HWND dialog, int id) {
    if (HWND item = GetDlgItem(dialog, id)) {
        // Posted, because a sent click would return only after the handler, which may sit in a
        // modal message box.
        PostMessageA(item, BM_CLICK, 0, 0);
    }
}

void TypeText(HWND dialog, int id, const std::string& text) {
    if (HWND item = GetDlgItem(dialog, id)) {
        std::wstring wide(text.begin(), text.end());
        SendMessageW(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }
}

std::vector<std::string> ListEntries(HWND dialog, int id) {
    std::vector<std::string> entries;
    HWND list = GetDlgItem(dialog, id);
    LRESULT count = list ? SendMessageA(list, LB_GETCOUNT, 0, 0) : 0;
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = SendMessageW(list, LB_GETTEXTLEN, i, 0);
        std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
        LRESULT copied = SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
        entries.push_back(Narrow(text));
    }
    return entries;
}

// A result of -1 means a missing list or one without a selection, as LB_ERR has the same value.
int ListSelection(HWND dialog, int id) {
    HWND list = GetDlgItem(dialog, id);
    return list ? static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0)) : -1;
}

void SelectListEntry(HWND dialog, int id, int index) {
    HWND list = GetDlgItem(dialog, id);
    if (!list) {
        return;
    }
    // LB_SETCURSEL comes first so that the dialog's handler already finds the new selection when
    // the notification arrives.
    SendMessageA(list, LB_SETCURSEL, index, 0);
    // A selection made by the program's own call does not notify; a user's click does.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

HWND ChildDialog(HWND dialog) {
    return FindWindowExA(dialog, nullptr, "#32770", nullptr);
}

std::string MessageBoxText(HWND box) {
    // The message box's text is its static control with id 0xFFFF.
    return ItemText(box, 0xFFFF);
}
