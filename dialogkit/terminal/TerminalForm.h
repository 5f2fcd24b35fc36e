#pragma once
// One drawing of an in-memory dialog (with its child pages, in their placements) as a newt window
// and form, and the key that ended the form's run, handled against the dialog's model. The form is
// made anew after every key, so the screen always shows the model's state.
#include <newt.h>

#include <string>
#include <vector>

#include "dialogkit/MemoryDialog.h"

namespace dialogkit {

class CTerminalDesktop;

class CTerminalForm {
public:
    struct Event {
        int key = 0;                     // the hot key; 0 for none
        CMemoryDialog* window = nullptr; // the focused control's dialog at that moment
        int32_t id = 0;
    };

    CTerminalForm(CTerminalDesktop& desktop, CMemoryDialog& dialog);
    ~CTerminalForm();
    CTerminalForm(const CTerminalForm&) = delete;
    CTerminalForm& operator=(const CTerminalForm&) = delete;

    // Draws the dialog without waiting.
    void Draw();
    // Draws the dialog and waits for a key that the dialog handles.
    Event Run();
    // Copies what newt edited (entry texts) back into the model and records the focus.
    void TakeBack();
    // Takes the window off the screen.
    void Close();
    // Carries the key out on the model.
    void Handle(const Event& event);

private:
    struct Widget {
        newtComponent component;
        CMemoryDialog* window;
        int32_t id;
        int32_t kind;
        bool focusable;
    };

    void AddDialog(CMemoryDialog& dialog, int left, int top);
    void AddControl(CMemoryDialog& dialog, CMemoryControl& control, int left, int top);
    const Widget* FindWidget(CMemoryDialog* window, int32_t id) const;
    // The focusable widgets in ring order.
    std::vector<const Widget*> Ring() const;
    void MoveFocus(const Event& event, int step);
    void HandleArrow(const Event& event, int step);
    void HandleMnemonic(int letter);

    CTerminalDesktop& m_desktop;
    CMemoryDialog& m_dialog;
    newtComponent m_form = nullptr;
    bool m_windowOpen = false;
    std::vector<Widget> m_widgets;
    std::vector<std::string> m_texts; // texts newt keeps pointers to while the form lives
};

} // namespace dialogkit
