#include "DialogProcess.h"

namespace {

struct Search {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectDialog(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (processId == search->processId && IsWindowVisible(window) &&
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
            WaitForSingleObject(m_process.hProcess, 10000);
        }
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }
}

bool DialogProcess::Start(const std::string& program, const std::string& arguments) {
    std::string directory = program.substr(0, program.find_last_of('\\'));
    std::string commandLine = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    return CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          directory.c_str(), &startup, &m_process) != 0;
}

bool DialogProcess::Running() const {
    return m_process.hProcess && WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT;
}

std::vector<HWND> DialogProcess::Dialogs() const {
    Search search{m_process.dwProcessId, {}};
    EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND DialogProcess::WaitForDialog(const std::string& title, DWORD timeoutMs, bool prefix) {
    DWORD start = GetTickCount();
    for (;;) {
        for (HWND dialog : Dialogs()) {
            std::string text = WindowText(dialog);
            if (prefix ? text.rfind(title, 0) == 0 : text == title) {
                return dialog;
            }
        }
        if (!Running() || GetTickCount() - start > timeoutMs) {
            return nullptr;
        }
        // The program's dialog appears in its own time; look again shortly.
        WaitForSingleObject(m_process.hProcess, 20);
    }
}

int64_t DialogProcess::WaitForExit(DWORD timeoutMs) {
    if (WaitForSingleObject(m_process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(m_process.hProcess, &code);
    return code;
}

std::string WindowText(HWND window) {
    if (!window) {
        return {};
    }
    LRESULT length = SendMessageA(window, WM_GETTEXTLENGTH, 0, 0);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    LRESULT copied =
        SendMessageA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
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
        PostMessageA(item, BM_CLICK, 0, 0);
    }
}

void TypeText(HWND dialog, int id, const std::string& text) {
    if (HWND item = GetDlgItem(dialog, id)) {
        SendMessageA(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
}

std::vector<std::string> ListEntries(HWND dialog, int id) {
    std::vector<std::string> entries;
    HWND list = GetDlgItem(dialog, id);
    LRESULT count = list ? SendMessageA(list, LB_GETCOUNT, 0, 0) : 0;
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = SendMessageA(list, LB_GETTEXTLEN, i, 0);
        std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
        LRESULT copied = SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
        entries.push_back(text);
    }
    return entries;
}

int ListSelection(HWND dialog, int id) {
    HWND list = GetDlgItem(dialog, id);
    return list ? static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0)) : -1;
}

void SelectListEntry(HWND dialog, int id, int index) {
    HWND list = GetDlgItem(dialog, id);
    if (!list) {
        return;
    }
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
