/*
 * Runs dialogs on a text terminal through newt, with CMemoryDialog as the model and CTerminalForm
 * as a short-lived view of it. Start must succeed before a dialog is run. RunLoop then builds a
 * form from the model, waits for a key, writes the edits back into the model, lets the form carry
 * out the key and drops the form, until the dialog has ended. A modal child runs the same loop
 * inside its parent's; message boxes are drawn directly with newt.
 */
#include "TerminalDesktop.h"

#include <newt.h>
#include <slang.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "TerminalForm.h"

namespace dialogkit {

CTerminalDesktop::CTerminalDesktop() {
    SetApplicationName("TarvexServer");
}

CTerminalDesktop::~CTerminalDesktop() {
    if (m_started) {
        newtFinished();
    }
}

void CTerminalDesktop::NeededCells(const DialogTemplate& dialog, int& columns, int& rows) {
    // The window, its border on both sides and the shadow; below it the help line. Two columns
    // more for texts that need more cells than the proportional font's letters took.
    columns = (dialog.cx + 3) / 4 + 5;
    // Both sizes round up. A template of 186 x 95 units needs (186 + 3) / 4 + 5 = 52 columns and
    // (95 + 7) / 8 + 4 = 16 rows.
    rows = (dialog.cy + 7) / 8 + 4;
}

bool CTerminalDesktop::Start(const DialogTemplate& dialog, std::string& whyNot) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        whyNot = "the configuration dialog needs a terminal on standard input and output";
        return false;
    }
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        whyNot = "the size of the terminal cannot be read";
        return false;
    }
    int columns = 0;
    int rows = 0;
    NeededCells(dialog, columns, rows);
    if (size.ws_col < columns || size.ws_row < rows) {
        whyNot = "the terminal is " + std::to_string(size.ws_col) + " x " +
                 std::to_string(size.ws_row) + " characters and the dialog needs at least " +
                 std::to_string(columns) + " x " + std::to_string(rows) +
                 ";\nenlarge the terminal window and start the program again.";
        return false;
    }
    if (newtInit() != 0) {
        whyNot = "the terminal cannot be initialised";
        return false;
    }
    // Set only after newtInit has succeeded, because the destructor calls newtFinished on the
    // strength of it.
    m_started = true;
    newtCls();
    newtPushHelpLine("Tab/Shift+Tab: next/previous  Space: select  Enter: OK  Esc: Cancel  "
                     "Alt+letter: field  F1: about");
    return true;
}

int32_t CTerminalDesktop::RunTopLevel(const DialogTemplate& dialog, CDialogHandler& handler) {
    CMemoryDialog window(*this, nullptr, dialog, UnitsToCells({0, 0, dialog.cx, dialog.cy}),
                         &handler);
    window.Initialize(false);
    RunLoop(window);
    window.Finish();
    return window.Result();
}

int32_t CTerminalDesktop::RunModal(CMemoryDialog& owner, const DialogTemplate& dialog,
                                   CDialogHandler* handler) {
    // Saved because the inner dialog moves the desktop's one focus; put back afterwards so that
    // the owner's next form starts on the same control.
    CMemoryDialog* focusWindow = FocusWindow();
    int32_t focusId = FocusId();
    CMemoryDialog window(*this, nullptr, dialog, UnitsToCells({0, 0, dialog.cx, dialog.cy}),
                         handler);
    window.Initialize(false);
    RunLoop(window);
    window.Finish();
    SetFocus(focusWindow ? focusWindow : &owner, focusId);
    return window.Result();
}

void CTerminalDesktop::RunLoop(CMemoryDialog& dialog) {
    while (!dialog.HasEnded()) {
        // Built anew for each round, because a handler may have changed texts, entries or enabled
        // states; its destructor closes the window when the round ends.
        CTerminalForm form(*this, dialog);
        if (HasPosted()) {
            // What the initialisation posted runs once the dialog shows, as after a window's
            // first paint: its messages then open over the dialog.
            form.Draw();
            RunPosted();
            continue;
        }
        CTerminalForm::Event event = form.Run();
        form.TakeBack();
        // Handled while the window still shows: a message box opens over it, as over a dialog.
        form.Handle(event);
    }
}

// Of type only the error icon is looked at, and the single button makes the answer kAnswerOk.
int32_t CTerminalDesktop::ShowMessage(CMemoryDialog&, const char* text, const char* caption,
                                      uint32_t type) {
    std::string body = text ? text : "";
    if (type & kMessageIconError) {
        body = "Error: " + body;
    }
    int screenColumns = 0;
    int screenRows = 0;
    newtGetScreenSize(&screenColumns, &screenRows);
    int width = std::min(70, std::max(20, screenColumns - 10));
    int textWidth = 0;
    // Finds the longest line, counted in bytes: "ab\ncdef" gives 4. The last line has no break
    // after it, so the text's end closes it and start then passes the size, which ends the loop.
    for (size_t start = 0; start <= body.size();) {
        size_t end = body.find('\n', start);
        if (end == std::string::npos) {
            end = body.size();
        }
        textWidth = std::max(textWidth, static_cast<int>(end - start));
        start = end + 1;
    }
    textWidth = std::min(textWidth, width);
    newtComponent textbox = newtTextboxReflowed(1, 1, body.data(), textWidth, 0, 0, 0);
    int lines = newtTextboxGetNumLines(textbox);
    int windowWidth = std::max(textWidth + 3, 12);
    newtCenteredWindow(windowWidth, lines + 4, caption ? caption : ApplicationName().c_str());
    newtComponent ok = newtCompactButton((windowWidth - 6) / 2, lines + 2, "OK");
    newtComponent form = newtForm(nullptr, nullptr, 0);
    newtFormAddComponents(form, textbox, ok, nullptr);
    newtFormAddHotKey(form, NEWT_KEY_ENTER);
    newtFormAddHotKey(form, NEWT_KEY_ESCAPE);
    newtFormAddHotKey(form, ' ');
    newtFormSetCurrent(form, ok);
    newtExitStruct exit{};
    // A change of the terminal's size also ends the run, and must not count as an answer.
    do {
        newtFormRun(form, &exit);
    } while (exit.reason == newtExitStruct::NEWT_EXIT_HOTKEY && exit.u.key == NEWT_KEY_RESIZE);
    newtFormDestroy(form);
    newtPopWindow();
    return kAnswerOk;
}

} // namespace dialogkit
