/*
 * Holds a dialog as plain data and acts on it much as the Windows dialog manager would, with no
 * screen. The handler works through the CDialogWindow calls, whose setters do not notify it; input
 * arrives through Click, PressEnter and their like and goes on to the handler in Dispatch. The
 * focus and the posted clicks live in the desktop, shared by its windows. Initialize comes before
 * any input, and Finish, Destroy or the parent's DestroyChildren tells the handler that the window
 * goes. A parent owns its child pages.
 */
#include "dialogkit/MemoryDialog.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace dialogkit {
namespace {

// Copies at most size - 1 characters and terminates them: "hello" into 4 bytes gives "hel" and 3.
// The result counts what was copied, not the text's full length; without a buffer it is 0.
int32_t CopyText(const std::string& text, char* buffer, int32_t size) {
    if (!buffer || size <= 0) {
        return 0;
    }
    size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
    memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<int32_t>(count);
}

// The list box's sort order: letter case does not count, then the bytes decide.
bool SortsBefore(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = tolower(static_cast<unsigned char>(a[i]));
        int cb = tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return ca < cb;
        }
    }
    return a.size() < b.size();
}

} // namespace

bool CMemoryControl::TakesFocus() const {
    if (!enabled) {
        return false;
    }
    switch (item->kind) {
    case kDialogEdit:
        return !Is(kStyleEsReadOnly);
    case kDialogPushButton:
    case kDialogRadioButton:
    case kDialogListBox:
        return true;
    default:
        return false;
    }
}

CMemoryDialog::CMemoryDialog(CMemoryDesktop& desktop, CMemoryDialog* parent,
                             const DialogTemplate& dialog, const DialogRect& placement,
                             CDialogHandler* handler)
    : m_desktop(desktop), m_parent(parent), m_template(dialog), m_placement(placement),
      m_handler(handler), m_title(dialog.title ? dialog.title : "") {
    // Find hands out pointers into this vector. Each control also points into the template's
    // items, so those must outlive the window.
    m_controls.reserve(static_cast<size_t>(dialog.itemCount));
    for (int32_t i = 0; i < dialog.itemCount; ++i) {
        CMemoryControl control;
        control.item = &dialog.items[i];
        control.text = dialog.items[i].text ? dialog.items[i].text : "";
        control.enabled = (dialog.items[i].style & kStyleDisabled) == 0;
        m_controls.push_back(std::move(control));
    }
}

// This window's own handler is not told here. Forget clears queued clicks and the focus, which
// would otherwise point at freed memory.
CMemoryDialog::~CMemoryDialog() {
    DestroyChildren();
    m_desktop.Forget(this);
}

CMemoryControl* CMemoryDialog::Find(int32_t id) {
    if (id == kIdStatic) {
        return nullptr;
    }
    for (auto& control : m_controls) {
        if (control.Id() == id) {
            return &control;
        }
    }
    return nullptr;
}

std::string CMemoryDialog::Text(int32_t id) {
    CMemoryControl* control = Find(id);
    return control ? control->text : std::string();
}

CMemoryDialog* CMemoryDialog::Child(size_t index) const {
    return index < m_children.size() ? m_children[index].get() : nullptr;
}

int32_t CMemoryDialog::SetItemText(int32_t id, const char* text) {
    CMemoryControl* control = Find(id);
    if (!control) {
        return 0;
    }
    control->text = text ? text : "";
    return 1;
}

int32_t CMemoryDialog::GetItemText(int32_t id, char* buffer, int32_t size) {
    CMemoryControl* control = Find(id);
    if (!control) {
        if (buffer && size > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    return CopyText(control->text, buffer, size);
}

int32_t CMemoryDialog::EnableItem(int32_t id, int32_t enable) {
    CMemoryControl* control = Find(id);
    if (!control) {
        return 0;
    }
    control->enabled = enable != 0;
    // A control that loses its enable loses the focus too, as in the dialog manager.
    if (!control->enabled && m_desktop.FocusWindow() == this && m_desktop.FocusId() == id) {
        m_desktop.SetFocus(nullptr, 0);
    }
    return 1;
}

int32_t CMemoryDialog::IsItemEnabled(int32_t id) {
    CMemoryControl* control = Find(id);
    return control && control->enabled ? 1 : 0;
}

// Sets this one button and leaves the rest of its group as it was; a Click is what clears the
// others. The handler gets no notification.
int32_t CMemoryDialog::CheckItem(int32_t id, int32_t check) {
    CMemoryControl* control = Find(id);
    if (!control || control->Kind() != kDialogRadioButton) {
        return 0;
    }
    control->checked = check != 0;
    return 1;
}

int32_t CMemoryDialog::IsItemChecked(int32_t id) {
    CMemoryControl* control = Find(id);
    return control && control->checked ? 1 : 0;
}

// Only the id is checked now; whether the control is enabled is decided when RunPosted calls
// Click.
int32_t CMemoryDialog::PostClick(int32_t id) {
    if (!Find(id)) {
        return 0;
    }
    m_desktop.Post(this, id);
    return 1;
}

// Accepts a control that cannot take the focus; the terminal form then starts at the first one
// that can.
int32_t CMemoryDialog::SetItemFocus(int32_t id) {
    if (!Find(id)) {
        return 0;
    }
    m_desktop.SetFocus(this, id);
    return 1;
}

int32_t CMemoryDialog::ShowMessage(const char* text, const char* caption, uint32_t type) {
    return m_desktop.ShowMessage(*this, text ? text : "", caption, type);
}

int32_t CMemoryDialog::SetTitle(const char* text) {
    m_title = text ? text : "";
    return 1;
}

int32_t CMemoryDialog::MapDialogUnits(DialogRect* rect) {
    if (!rect) {
        return 0;
    }
    *rect = CMemoryDesktop::UnitsToCells(*rect);
    return 1;
}

// Only records the result: the loop that runs the dialog sees HasEnded afterwards, so the handler
// goes on with a live window. A later call replaces the result.
int32_t CMemoryDialog::EndModal(int32_t result) {
    m_ended = true;
    m_result = result;
    return 1;
}

int32_t CMemoryDialog::AppendSystemMenuItem(int32_t command, const char* text) {
    if ((m_template.style & kStyleSysMenu) != kStyleSysMenu || !text) {
        return 0;
    }
    m_sysMenu.emplace_back(command, text);
    return 1;
}

int32_t CMemoryDialog::SetIconResource(int32_t resourceId) {
    m_icon = resourceId;
    return 1;
}

NativeParentWindow CMemoryDialog::GetNativeParent() {
    // On Linux the parent of a page is this interface itself. Where the platform's parent is
    // another type (Windows), only pages made for the in-memory kit can take it back.
    return reinterpret_cast<NativeParentWindow>(static_cast<CDialogWindow*>(this));
}

// Returns the new entry's index, which ListSetItemData needs because a sorted list may place it
// anywhere: "beta" added to "alpha" and "Gamma" gets 1.
int32_t CMemoryDialog::ListAddString(int32_t id, const char* text) {
    CMemoryControl* control = Find(id);
    if (!control || control->Kind() != kDialogListBox || !text) {
        return -1;
    }
    CMemoryControl::Entry entry{text, 0};
    size_t index = control->entries.size();
    if (control->Is(kStyleLbsSort)) {
        // After the entries that sort before or equal it, as the list box inserts.
        index = static_cast<size_t>(
            std::upper_bound(control->entries.begin(), control->entries.end(), entry,
                             [](const CMemoryControl::Entry& a, const CMemoryControl::Entry& b) {
                                 return SortsBefore(a.text, b.text);
                             }) -
            control->entries.begin());
    }
    control->entries.insert(control->entries.begin() + static_cast<std::ptrdiff_t>(index), entry);
    // Keeps the same entry selected when one is inserted at or before it: selection 1 with an
    // insert at 1 becomes 2. No selection, -1, stays as it is.
    if (control->selection >= static_cast<int32_t>(index)) {
        ++control->selection;
    }
    return static_cast<int32_t>(index);
}

int32_t CMemoryDialog::ListSetItemData(int32_t id, int32_t index, intptr_t data) {
    CMemoryControl* control = Find(id);
    if (!control || index < 0 || index >= static_cast<int32_t>(control->entries.size())) {
        return -1;
    }
    control->entries[static_cast<size_t>(index)].data = data;
    return 1;
}

intptr_t CMemoryDialog::ListGetItemData(int32_t id, int32_t index) {
    CMemoryControl* control = Find(id);
    if (!control || index < 0 || index >= static_cast<int32_t>(control->entries.size())) {
        return -1;
    }
    return control->entries[static_cast<size_t>(index)].data;
}

int32_t CMemoryDialog::ListGetCount(int32_t id) {
    CMemoryControl* control = Find(id);
    if (!control || control->Kind() != kDialogListBox) {
        return -1;
    }
    return static_cast<int32_t>(control->entries.size());
}

// An index out of range clears the selection and returns -1, so passing -1 deselects. Unlike
// SelectListEntry this sends no notification.
int32_t CMemoryDialog::ListSetCurSel(int32_t id, int32_t index) {
    CMemoryControl* control = Find(id);
    if (!control || control->Kind() != kDialogListBox) {
        return -1;
    }
    if (index < 0 || index >= static_cast<int32_t>(control->entries.size())) {
        control->selection = -1;
        return -1;
    }
    control->selection = index;
    return index;
}

int32_t CMemoryDialog::ListGetCurSel(int32_t id) {
    CMemoryControl* control = Find(id);
    return control && control->Kind() == kDialogListBox ? control->selection : -1;
}

int32_t CMemoryDialog::ListGetText(int32_t id, int32_t index, char* buffer, int32_t size) {
    CMemoryControl* control = Find(id);
    if (!control || index < 0 || index >= static_cast<int32_t>(control->entries.size())) {
        return -1;
    }
    return CopyText(control->entries[static_cast<size_t>(index)].text, buffer, size);
}

// A given rect is in cells already, while the template's size is in dialog units and is converted.
// The result of OnInitDialog is not used, so creating a page does not move the focus by itself.
// The returned pointer stays owned by this dialog.
CDialogWindow* CMemoryDialog::CreateChildDialog(const DialogTemplate* dialog,
                                                const DialogRect* rect, CDialogHandler* handler) {
    if (!dialog || !handler || m_destroyed) {
        return nullptr;
    }
    DialogRect placement =
        rect ? *rect : CMemoryDesktop::UnitsToCells(DialogRect{0, 0, dialog->cx, dialog->cy});
    m_children.push_back(
        std::make_unique<CMemoryDialog>(m_desktop, this, *dialog, placement, handler));
    CMemoryDialog* child = m_children.back().get();
    // A child's initialisation runs inside its creation; its posted clicks wait for the message
    // loop, as a modeless dialog's do.
    handler->OnInitDialog(child);
    return child;
}

int32_t CMemoryDialog::RunModalChild(const DialogTemplate* dialog, CDialogHandler* handler) {
    if (!dialog || !handler) {
        return -1;
    }
    return m_desktop.RunModal(*this, *dialog, handler);
}

// Works for child pages only; a top-level dialog gets 0 and ends through EndModal. Inner pages go
// first, then this handler is told while the object still exists.
int32_t CMemoryDialog::Destroy() {
    if (!m_parent || m_destroyed) {
        return 0;
    }
    // Set before the handlers run, so that a Destroy called from OnDestroy returns 0 instead of
    // freeing the page twice.
    m_destroyed = true;
    DestroyChildren();
    if (m_handler) {
        m_handler->OnDestroy(this);
    }
    if (m_desktop.FocusWindow() == this) {
        m_desktop.SetFocus(nullptr, 0);
    }
    m_parent->DropChild(this); // frees this object
    return 1;
}

// Ends a window that its creator holds. The handler is told before the child pages go; in Destroy
// they are gone by then. Forget comes last to drop clicks that OnDestroy posted.
void CMemoryDialog::Finish() {
    if (m_destroyed) {
        return;
    }
    m_destroyed = true;
    if (m_handler) {
        m_handler->OnDestroy(this);
    }
    DestroyChildren();
    m_desktop.Forget(this);
}

void CMemoryDialog::DropChild(CMemoryDialog* child) {
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [child](const auto& owned) { return owned.get() == child; });
    if (it != m_children.end()) {
        std::unique_ptr<CMemoryDialog> gone = std::move(*it);
        m_children.erase(it);
    }
}

// Works from the last page back, inner pages before the one that holds them. A page's handler
// hears OnDestroy before pop_back frees the page.
void CMemoryDialog::DestroyChildren() {
    while (!m_children.empty()) {
        CMemoryDialog* child = m_children.back().get();
        child->m_destroyed = true;
        child->DestroyChildren();
        if (child->m_handler) {
            child->m_handler->OnDestroy(child);
        }
        if (m_desktop.FocusWindow() == child) {
            m_desktop.SetFocus(nullptr, 0);
        }
        m_children.pop_back();
    }
}

bool CMemoryDialog::Initialize(bool runPosted) {
    if (!m_handler) {
        return false;
    }
    // A result of 0 leaves the focus where the handler put it. Otherwise the first enabled tab
    // stop of this window gets it; controls of child pages are not looked at.
    if (m_handler->OnInitDialog(this)) {
        for (auto& control : m_controls) {
            if (control.TakesFocus() && control.Is(kStyleTabStop)) {
                m_desktop.SetFocus(this, control.Id());
                break;
            }
        }
    }
    if (runPosted) {
        m_desktop.RunPosted();
    }
    return true;
}

// Gives the handler the first say. An unhandled click on OK or Cancel ends a top-level dialog with
// that id, but does nothing in a child page.
void CMemoryDialog::Dispatch(int32_t id, int32_t code) {
    int32_t handled = m_handler ? m_handler->OnCommand(this, id, code) : 0;
    if (!handled && (id == kIdOk || id == kIdCancel) && code == kNotifyClicked && !m_parent) {
        EndModal(id);
    }
    // Runs what the handler posted. Inside a posted click this returns at once and the outer
    // RunPosted takes up the rest.
    m_desktop.RunPosted();
}

bool CMemoryDialog::Click(int32_t id) {
    CMemoryControl* control = Find(id);
    if (!control || !control->enabled ||
        (control->Kind() != kDialogPushButton && control->Kind() != kDialogRadioButton)) {
        return false;
    }
    if (control->Kind() == kDialogRadioButton) {
        // An automatic radio button: it becomes the checked one of its group, which runs from the
        // control marked as a group's first to the next such control.
        auto self = static_cast<size_t>(control - m_controls.data());
        size_t first = self;
        // With group marks on controls 0 and 4, a click on radio button 2 stops here at 0, and the
        // loop below covers 0 to 3. Without a mark the group starts at control 0.
        while (first > 0 && !m_controls[first].Is(kStyleGroup)) {
            --first;
        }
        for (size_t i = first; i < m_controls.size(); ++i) {
            if (i > first && m_controls[i].Is(kStyleGroup)) {
                break;
            }
            if (m_controls[i].Kind() == kDialogRadioButton) {
                m_controls[i].checked = i == self;
            }
        }
    }
    // Sent after the checks have changed, so the handler reads the new choice.
    Dispatch(id, kNotifyClicked);
    return true;
}

// The handler hears of the choice only if the list has kStyleLbsNotify, and then even when the
// entry was selected already.
bool CMemoryDialog::SelectListEntry(int32_t id, int32_t index) {
    CMemoryControl* control = Find(id);
    if (!control || control->Kind() != kDialogListBox || !control->enabled || index < 0 ||
        index >= static_cast<int32_t>(control->entries.size())) {
        return false;
    }
    control->selection = index;
    if (control->Is(kStyleLbsNotify)) {
        Dispatch(id, kNotifySelectionChange);
    }
    return true;
}

// Replaces the whole text rather than adding to it. In a number field "12a4" becomes "124", and
// the call succeeds even when no digit is left. The handler is not notified.
bool CMemoryDialog::TypeText(int32_t id, const std::string& text) {
    CMemoryControl* control = Find(id);
    if (!control || control->Kind() != kDialogEdit || !control->enabled ||
        control->Is(kStyleEsReadOnly)) {
        return false;
    }
    std::string accepted;
    for (char c : text) {
        if (!control->Is(kStyleEsNumber) || (c >= '0' && c <= '9')) {
            accepted += c;
        }
    }
    control->text = accepted;
    return true;
}

void CMemoryDialog::PressEnter() {
    CMemoryDialog* focusWindow = m_desktop.FocusWindow();
    if (focusWindow) {
        CMemoryControl* focused = focusWindow->Find(m_desktop.FocusId());
        if (focused && focused->Kind() == kDialogPushButton && focused->enabled) {
            focusWindow->Click(focused->Id());
            return;
        }
    }
    for (auto& control : m_controls) {
        if (control.IsDefaultButton()) {
            // A disabled default button uses up the key: OK is not sent in its place.
            if (control.enabled) {
                Dispatch(control.Id(), kNotifyClicked);
            }
            return;
        }
    }
    // With no default button Enter means OK, even if the dialog has no control with that id.
    Dispatch(kIdOk, kNotifyClicked);
}

void CMemoryDialog::PressEscape() {
    Dispatch(kIdCancel, kNotifyClicked);
}

void CMemoryDialog::SysCommand(int32_t command) {
    int32_t handled = m_handler ? m_handler->OnSysCommand(this, command) : 0;
    // The low four bits are masked off because Windows keeps them for its own use in system
    // commands. Dispatch runs the posted clicks itself, hence the return.
    if (!handled && (command & 0xFFF0) == kSysCommandClose) {
        Dispatch(kIdCancel, kNotifyClicked);
        return;
    }
    m_desktop.RunPosted();
}

} // namespace dialogkit
