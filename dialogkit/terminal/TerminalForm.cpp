/*
 * Draws a CMemoryDialog and its child pages as one newt form and turns the key that ends the
 * form's run into calls on the model. After Run, TakeBack must come before Handle: it stores the
 * typed text and the focus that handlers and PressEnter read. Handle changes the model and the
 * desktop's focus but not the components, so a change shows when the next form is built. Tab is no
 * hot key here: newt moves the cursor itself, and TakeBack picks up where it stopped.
 */
#include "TerminalForm.h"

#include <slang.h>

#include <algorithm>
#include <cctype>

#include "TerminalDesktop.h"

namespace dialogkit {
namespace {

// The text as shown: "&&" is a plain '&', a single '&' marks the mnemonic and is not shown.
std::string Shown(const std::string& text) {
    std::string shown;
    // "R&&D" becomes "R&D" and "&Port" becomes "Port"; an '&' at the very end has nothing to mark
    // and stays.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
        }
        shown += text[i];
    }
    return shown;
}

// The mnemonic letter in lower case, or 0.
int Mnemonic(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            if (text[i + 1] != '&') {
                return tolower(static_cast<unsigned char>(text[i + 1]));
            }
            // Steps over the second '&' of a pair, so that in "R&&D &x" the letter is x and not d.
            ++i;
        }
    }
    return 0;
}

// Returning 0 drops the key. Only printable ASCII other than digits is refused, so that editing
// and cursor keys still work; TypeText filters once more on the way back to the model.
int DigitsOnly(newtComponent, void*, int ch, int) {
    if (ch >= 0x20 && ch < 0x7F && !isdigit(ch)) {
        return 0;
    }
    return ch;
}

int Cells(int units, int perCell) {
    return std::max(1, units / perCell);
}

} // namespace

CTerminalForm::CTerminalForm(CTerminalDesktop& desktop, CMemoryDialog& dialog)
    : m_desktop(desktop), m_dialog(dialog) {
    m_form = newtForm(nullptr, nullptr, 0);
    m_texts.reserve(256);
    // The components come before the window because its width depends on where they end; newt
    // places them relative to the window opened below.
    AddDialog(dialog, 0, 0);
    // These keys end newtFormRun and come back as the event's key, so that the model, not newt,
    // presses the buttons and moves with the arrows.
    for (int key : {int{NEWT_KEY_ENTER}, int{NEWT_KEY_ESCAPE}, int{' '}, NEWT_KEY_UP, NEWT_KEY_DOWN,
                    NEWT_KEY_F1, NEWT_KEY_RESIZE}) {
        newtFormAddHotKey(m_form, key);
    }
    // The window takes the template's size, widened where a text needs more cells than the
    // proportional font's letters took: nothing may run over its frame.
    const DialogTemplate& t = dialog.Template();
    int width = (t.cx + 3) / 4;
    int height = (t.cy + 7) / 8;
    for (const auto& widget : m_widgets) {
        int left = 0;
        int top = 0;
        int w = 0;
        int h = 0;
        newtComponentGetPosition(widget.component, &left, &top);
        newtComponentGetSize(widget.component, &w, &h);
        width = std::max(width, left + w);
    }
    int columns = 0;
    int rows = 0;
    newtGetScreenSize(&columns, &rows);
    // Kept 4 columns short of the screen. On 80 columns a width of 50 then starts at column 15.
    width = std::min(width, columns - 4);
    int left = std::max(1, (columns - width) / 2);
    int top = std::max(1, (rows - height - 1) / 2);
    newtOpenWindow(left, top, width, height,
                   dialog.Title().empty() ? nullptr : dialog.Title().c_str());
    m_windowOpen = true;
    newtFormSetWidth(m_form, width);
    newtFormSetHeight(m_form, height);
    // The focus the model holds, else the first control that takes it.
    const Widget* focus = FindWidget(desktop.FocusWindow(), desktop.FocusId());
    // The focused control may belong to a dialog that is not in this form, or may have been
    // disabled since; the start of the ring takes its place.
    if (!focus || !focus->focusable) {
        std::vector<const Widget*> ring = Ring();
        focus = ring.empty() ? nullptr : ring.front();
    }
    if (focus) {
        newtFormSetCurrent(m_form, focus->component);
        desktop.SetFocus(focus->window, focus->id);
    }
}

CTerminalForm::~CTerminalForm() {
    Close();
}

void CTerminalForm::Close() {
    if (m_form) {
        newtFormDestroy(m_form);
        m_form = nullptr;
    }
    if (m_windowOpen) {
        newtPopWindow();
        m_windowOpen = false;
    }
}

// left and top are the dialog's origin in cells within the window. Offsets add up on the way down:
// a page at column 2 that holds one at column 3 draws it from column 5.
void CTerminalForm::AddDialog(CMemoryDialog& dialog, int left, int top) {
    for (auto& control : dialog.Controls()) {
        AddControl(dialog, control, left, top);
    }
    // A child page's controls follow its parent's in the ring, as they do on Windows.
    for (const auto& child : dialog.Children()) {
        AddDialog(*child, left + child->Placement().left, top + child->Placement().top);
    }
}

void CTerminalForm::AddControl(CMemoryDialog& dialog, CMemoryControl& control, int left, int top) {
    const DialogItemTemplate& item = *control.item;
    int x = left + item.x / 4;
    int y = top + item.y / 8;
    // Both edges are rounded before subtracting, so neighbours that touch in units also touch in
    // cells: x 7 with cx 50 gives 57 / 4 - 7 / 4 = 13, where 50 / 4 would give 12.
    int width = std::max(1, (item.x + item.cx) / 4 - item.x / 4);
    int height = Cells(item.y + item.cy, 8) - item.y / 8;
    height = std::max(1, height);
    m_texts.push_back(Shown(control.text));
    const std::string& text = m_texts.back();
    newtComponent component = nullptr;
    bool focusable = control.TakesFocus();
    switch (item.kind) {
    case kDialogLabel:
        // A one-line label may run two cells past its rectangle: character cells are wider than
        // the proportional font's letters, and a cut "Port" reads worse than a tight fit.
        // A label of several rows widens until its words fit them (with room for the wrapping).
        if (height == 1) {
            // A width of 4 grows to 5 for a text of 5 characters, and to 6 at most for a longer
            // one.
            width = std::max(width, std::min(static_cast<int>(text.size()), width + 2));
        } else {
            int needed = static_cast<int>(text.size()) / height + 4;
            int room = (m_dialog.Template().cx + 3) / 4 - x;
            width = std::max(width, std::min(needed, room));
        }
        component = newtTextbox(x, y, width, height, NEWT_FLAG_WRAP);
        newtTextboxSetText(component, text.c_str());
        focusable = false;
        break;
    case kDialogGroupBox: {
        // The frame's top edge with its caption, and its bottom edge.
        size_t edgeWidth = static_cast<size_t>(std::max(width, 2));
        // In 20 cells "Port" gives "+- Port -----------+". A caption too long for that loses its
        // spaces and is cut: "Network" in 8 cells gives "+Networ+".
        std::string edge = "+- " + text + " ";
        if (text.empty()) {
            edge = "+";
        } else if (edge.size() + 1 > edgeWidth) {
            edge = "+" + text.substr(0, edgeWidth - 2);
        }
        edge.resize(edgeWidth, '-');
        edge.back() = '+';
        m_texts.push_back(edge);
        component = newtLabel(x, y, m_texts.back().c_str());
        // A frame that reaches below the dialog is closed on the dialog's last row instead. One
        // that comes out a single row high gets no bottom edge.
        int bottom = std::min(top + (item.y + item.cy) / 8, (m_dialog.Template().cy + 7) / 8 - 1);
        if (bottom > y) {
            std::string line(edgeWidth, '-');
            line.front() = '+';
            line.back() = '+';
            m_texts.push_back(line);
            newtFormAddComponent(m_form, newtLabel(x, bottom, m_texts.back().c_str()));
        }
        focusable = false;
        break;
    }
    case kDialogEdit: {
        std::string value = control.text;
        // Right alignment is done with leading spaces: "8080" in 10 cells gets 5 of them and the
        // last cell stays free. In a number field TypeText removes them again.
        if (control.Is(kStyleEsRight) && static_cast<int>(value.size()) < width - 1) {
            value.insert(0, static_cast<size_t>(width - 1) - value.size(), ' ');
        }
        m_texts.push_back(value);
        int flags = NEWT_FLAG_SCROLL;
        if (!focusable) {
            flags |= NEWT_FLAG_DISABLED;
        }
        component = newtEntry(x, y, m_texts.back().c_str(), width, nullptr, flags);
        if (control.Is(kStyleEsNumber)) {
            newtEntrySetFilter(component, DigitsOnly, nullptr);
        }
        break;
    }
    case kDialogRadioButton: {
        // Each drawn as a group of its own: the model keeps the groups and carries out the keys.
        component = newtRadiobutton(x, y, text.c_str(), control.checked ? 1 : 0, nullptr);
        if (!control.enabled) {
            newtCheckboxSetFlags(component, NEWT_FLAG_DISABLED, NEWT_FLAGS_SET);
        }
        break;
    }
    case kDialogPushButton:
        if (control.enabled) {
            component = newtCompactButton(x, y, text.c_str());
        } else {
            // A disabled button is drawn as a plain label, so newt can neither focus nor press it.
            m_texts.push_back("<" + text + ">");
            component = newtLabel(x, y, m_texts.back().c_str());
            newtLabelSetColors(component, NEWT_COLORSET_DISENTRY);
        }
        break;
    case kDialogListBox: {
        // No frame and a scroll bar only when the entries do not fit: the list has few columns,
        // and the group box around it frames it already.
        int rows = std::max(3, height);
        int flags = 0;
        if (static_cast<int>(control.entries.size()) > rows) {
            flags |= NEWT_FLAG_SCROLL;
        }
        component = newtListbox(x, y, rows, flags);
        newtListboxSetWidth(component, std::max(4, width));
        for (size_t i = 0; i < control.entries.size(); ++i) {
            m_texts.push_back(control.entries[i].text);
            // The keys count from 1 so that the first entry's key is not a null pointer.
            newtListboxAppendEntry(component, m_texts.back().c_str(),
                                   reinterpret_cast<void*>(static_cast<intptr_t>(i + 1)));
        }
        if (control.selection >= 0) {
            newtListboxSetCurrent(component, control.selection);
        }
        if (!focusable) {
            newtComponentTakesFocus(component, 0);
        }
        break;
    }
    default:
        return; // icons have no text form
    }
    if (!focusable && item.kind != kDialogEdit) {
        newtComponentTakesFocus(component, 0);
    }
    newtFormAddComponent(m_form, component);
    // Ring and FindWidget read this vector in order, so the order in which controls are added is
    // the order of the ring.
    m_widgets.push_back(Widget{component, &dialog, control.Id(), item.kind, focusable});
    (void)height;
}

const CTerminalForm::Widget* CTerminalForm::FindWidget(CMemoryDialog* window, int32_t id) const {
    for (const auto& widget : m_widgets) {
        if (widget.window == window && widget.id == id && id != kIdStatic) {
            return &widget;
        }
    }
    return nullptr;
}

std::vector<const CTerminalForm::Widget*> CTerminalForm::Ring() const {
    std::vector<const Widget*> ring;
    for (const auto& widget : m_widgets) {
        if (widget.focusable) {
            ring.push_back(&widget);
        }
    }
    return ring;
}

void CTerminalForm::Draw() {
    newtDrawForm(m_form);
    newtRefresh();
}

CTerminalForm::Event CTerminalForm::Run() {
    Event event;
    newtExitStruct exit{};
    newtFormRun(m_form, &exit);
    if (exit.reason == newtExitStruct::NEWT_EXIT_HOTKEY) {
        event.key = exit.u.key;
        if (event.key == NEWT_KEY_ESCAPE && SLang_input_pending(0) > 0) {
            // Alt+letter arrives as Esc and the letter at once; a lone Esc is Cancel.
            int letter = static_cast<int>(SLang_getkey());
            // The bit 0x10000 marks a mnemonic and keeps it apart from the key codes: Alt+P
            // becomes 0x10070. Anything but a letter after Esc gives 0, which Handle ignores.
            event.key = letter < 0x80 && isalpha(letter) ? 0x10000 | tolower(letter) : 0;
        }
    }
    newtComponent current = newtFormGetCurrent(m_form);
    for (const auto& widget : m_widgets) {
        if (widget.component == current) {
            event.window = widget.window;
            event.id = widget.id;
        }
    }
    return event;
}

void CTerminalForm::TakeBack() {
    for (const auto& widget : m_widgets) {
        if (widget.kind == kDialogEdit && widget.focusable) {
            const char* value = newtEntryGetValue(widget.component);
            widget.window->TypeText(widget.id, value ? value : "");
        }
    }
    newtComponent current = newtFormGetCurrent(m_form);
    for (const auto& widget : m_widgets) {
        if (widget.component == current) {
            m_desktop.SetFocus(widget.window, widget.id);
        }
    }
}

void CTerminalForm::Handle(const Event& event) {
    CMemoryControl* focused = event.window ? event.window->Find(event.id) : nullptr;
    switch (event.key) {
    case NEWT_KEY_ENTER:
        // PressEnter takes the focused control from the desktop, where TakeBack has put it, and
        // not from the event.
        m_dialog.PressEnter();
        break;
    case NEWT_KEY_ESCAPE:
        m_dialog.PressEscape();
        break;
    case ' ':
        if (focused &&
            (focused->Kind() == kDialogPushButton || focused->Kind() == kDialogRadioButton)) {
            event.window->Click(event.id);
        }
        break;
    case NEWT_KEY_UP:
        HandleArrow(event, -1);
        break;
    case NEWT_KEY_DOWN:
        HandleArrow(event, 1);
        break;
    case NEWT_KEY_F1:
        if (!m_dialog.SystemMenu().empty()) {
            m_dialog.SysCommand(m_dialog.SystemMenu().front().first);
        }
        break;
    default:
        if (event.key & 0x10000) {
            HandleMnemonic(event.key & 0xFF);
        }
        break;
    }
}

void CTerminalForm::MoveFocus(const Event& event, int step) {
    std::vector<const Widget*> ring = Ring();
    if (ring.empty()) {
        return;
    }
    size_t at = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        if (ring[i]->window == event.window && ring[i]->id == event.id) {
            at = i;
        }
    }
    // Wraps at both ends: in a ring of 4, down from 3 gives 0 and up from 0 gives (0 + 4 - 1) % 4
    // = 3. Adding the size first keeps the unsigned value from going below zero.
    size_t next = step > 0 ? (at + 1) % ring.size() : (at + ring.size() - 1) % ring.size();
    m_desktop.SetFocus(ring[next]->window, ring[next]->id);
}

void CTerminalForm::HandleArrow(const Event& event, int step) {
    CMemoryControl* focused = event.window ? event.window->Find(event.id) : nullptr;
    if (!focused) {
        return;
    }
    if (focused->Kind() == kDialogListBox) {
        int32_t count = static_cast<int32_t>(focused->entries.size());
        int32_t next = std::clamp(focused->selection + step, 0, count - 1);
        // At either end of the list nothing changes, so the handler hears nothing. From no
        // selection, -1, both arrows lead to entry 0.
        if (count > 0 && next != focused->selection) {
            event.window->SelectListEntry(event.id, next);
        }
        return;
    }
    if (focused->Kind() == kDialogRadioButton) {
        // The next enabled radio button of the same group, round the group; it becomes checked.
        auto& controls = event.window->Controls();
        size_t self = static_cast<size_t>(focused - controls.data());
        size_t first = self;
        while (first > 0 && !controls[first].Is(kStyleGroup)) {
            --first;
        }
        size_t end = first + 1;
        while (end < controls.size() && !controls[end].Is(kStyleGroup)) {
            ++end;
        }
        size_t count = end - first;
        for (size_t n = 1; n < count; ++n) {
            // For an up step the product wraps round to -n, and adding count keeps the sum
            // positive. With first 2, count 3 and self 2, up gives 2 + (0 + 3 - 1) % 3 = 4, the
            // group's last control.
            size_t i = first + (self - first + count + static_cast<size_t>(step) * n) % count;
            if (controls[i].Kind() == kDialogRadioButton && controls[i].enabled) {
                // The focus moves before the click, so that a handler which moves it again has the
                // last word.
                m_desktop.SetFocus(event.window, controls[i].Id());
                event.window->Click(controls[i].Id());
                return;
            }
        }
        return;
    }
    MoveFocus(event, step);
}

void CTerminalForm::HandleMnemonic(int letter) {
    // The control whose text carries the letter, in ring order over the dialog and its pages.
    std::vector<CMemoryDialog*> windows{&m_dialog};
    // An index is used because the vector grows during the loop. Pages are appended after the
    // windows already listed, so the dialog's own letters win over a page's.
    for (size_t i = 0; i < windows.size(); ++i) {
        for (const auto& child : windows[i]->Children()) {
            windows.push_back(child.get());
        }
    }
    for (CMemoryDialog* window : windows) {
        auto& controls = window->Controls();
        for (size_t i = 0; i < controls.size(); ++i) {
            // The first control with the letter that can act on it takes it; a label with nothing
            // focusable after it lets the search go on.
            if (Mnemonic(controls[i].text) != letter) {
                continue;
            }
            CMemoryControl& control = controls[i];
            if ((control.Kind() == kDialogPushButton || control.Kind() == kDialogRadioButton) &&
                control.enabled) {
                m_desktop.SetFocus(window, control.Id());
                window->Click(control.Id());
                return;
            }
            // A label or frame hands the focus on: to the checked radio button of the group that
            // follows it, else to the next control that takes the focus.
            for (size_t j = i + 1; j < controls.size(); ++j) {
                if (controls[j].Kind() == kDialogRadioButton && controls[j].TakesFocus()) {
                    size_t pick = j;
                    // The first enabled button of the run, unless an enabled one in it is checked.
                    // The letter thus leads to the current choice and does not change it.
                    for (size_t k = j;
                         k < controls.size() && controls[k].Kind() == kDialogRadioButton; ++k) {
                        if (controls[k].checked && controls[k].enabled) {
                            pick = k;
                        }
                    }
                    m_desktop.SetFocus(window, controls[pick].Id());
                    return;
                }
                if (controls[j].TakesFocus()) {
                    m_desktop.SetFocus(window, controls[j].Id());
                    return;
                }
            }
        }
    }
}

} // namespace dialogkit
