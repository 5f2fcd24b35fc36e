#pragma once
// The terminal renderer: draws a tree of in-memory dialogs with newt (the widget library behind
// whiptail and nmtui) and feeds them the keyboard as a Windows dialog would get it.
//
//   - one dialog unit is a quarter of a character cell across and an eighth down;
//   - Tab and Shift+Tab move through the dialog's and its child pages' controls as one ring;
//   - Enter presses the focused push button, else the default button; Esc is Cancel;
//   - the arrow keys move within a radio group (checking, as automatic radio buttons do) and a
//   list;
//   - Alt+letter follows the '&' mnemonics; F1 runs the first system menu entry (the about box).
//
// The desktop owns the newt screen for as long as it lives. Not thread-safe: the thread that made
// it runs every dialog.
#include <string>

#include "dialogkit/MemoryDialog.h"

namespace dialogkit {

class CTerminalDesktop final : public CMemoryDesktop {
public:
    CTerminalDesktop();
    ~CTerminalDesktop() override;

    // The cells a dialog of this template needs: its window, border, shadow and the help line.
    static void NeededCells(const DialogTemplate& dialog, int& columns, int& rows);
    // Takes over the terminal; false (and why) when standard input or output is no terminal or the
    // terminal is smaller than the dialog needs.
    bool Start(const DialogTemplate& dialog, std::string& whyNot);

    // Runs the dialog until it ends; its result.
    int32_t RunTopLevel(const DialogTemplate& dialog, CDialogHandler& handler);

    int32_t ShowMessage(CMemoryDialog& owner, const char* text, const char* caption,
                        uint32_t type) override;
    int32_t RunModal(CMemoryDialog& owner, const DialogTemplate& dialog,
                     CDialogHandler* handler) override;

private:
    // The event loop of one dialog window (with its child pages) until it has ended.
    void RunLoop(CMemoryDialog& dialog);
    bool m_started = false;
};

} // namespace dialogkit
