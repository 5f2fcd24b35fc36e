#pragma once
// The in-memory dialog: every control's state (text, enabled, checked, list entries, selection)
// kept from a template, with the dialog manager's rules (automatic radio groups, sorted lists,
// digits-only and read-only fields, posted clicks, the default and Cancel buttons). The headless
// kit of the tests drives it directly; the terminal renderer draws it and feeds it the keys.
//
// One CMemoryDesktop holds a tree of dialogs: the modal dialog, its child pages and modal children.
// Not thread-safe: everything runs on the thread that runs the dialog.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dialogkit/DialogWindow.h"

namespace dialogkit {

class CMemoryDesktop;

struct CMemoryControl {
    const DialogItemTemplate* item = nullptr;
    std::string text;
    bool enabled = true;
    bool checked = false;
    struct Entry {
        std::string text;
        intptr_t data = 0;
    };
    std::vector<Entry> entries;
    int32_t selection = -1;

    int32_t Id() const { return item->id; }
    int32_t Kind() const { return item->kind; }
    bool Is(uint32_t styleBit) const { return (item->style & styleBit) == styleBit; }
    bool IsDefaultButton() const {
        return item->kind == kDialogPushButton && (item->style & 0xF) == kStyleBsDefPushButton;
    }
    // Takes the keyboard focus when enabled: edits, buttons, radio buttons and lists.
    bool TakesFocus() const;
};

class CMemoryDialog final : public CDialogWindow {
public:
    CMemoryDialog(CMemoryDesktop& desktop, CMemoryDialog* parent, const DialogTemplate& dialog,
                  const DialogRect& placement, CDialogHandler* handler);
    CMemoryDialog(const CMemoryDialog&) = delete;
    CMemoryDialog& operator=(const CMemoryDialog&) = delete;
    ~CMemoryDialog();

    // --- CDialogWindow -------------------------------------------------------------------------
    int32_t SetItemText(int32_t id, const char* text) override;
    int32_t GetItemText(int32_t id, char* buffer, int32_t size) override;
    int32_t EnableItem(int32_t id, int32_t enable) override;
    int32_t IsItemEnabled(int32_t id) override;
    int32_t CheckItem(int32_t id, int32_t check) override;
    int32_t IsItemChecked(int32_t id) override;
    int32_t PostClick(int32_t id) override;
    int32_t SetItemFocus(int32_t id) override;
    int32_t ShowMessage(const char* text, const char* caption, uint32_t type) override;
    int32_t SetTitle(const char* text) override;
    int32_t MapDialogUnits(DialogRect* rect) override;
    int32_t EndModal(int32_t result) override;
    int32_t AppendSystemMenuItem(int32_t command, const char* text) override;
    int32_t SetIconResource(int32_t resourceId) override;
    NativeParentWindow GetNativeParent() override;
    int32_t ListAddString(int32_t id, const char* text) override;
    int32_t ListSetItemData(int32_t id, int32_t index, intptr_t data) override;
    intptr_t ListGetItemData(int32_t id, int32_t index) override;
    int32_t ListGetCount(int32_t id) override;
    int32_t ListSetCurSel(int32_t id, int32_t index) override;
    int32_t ListGetCurSel(int32_t id) override;
    int32_t ListGetText(int32_t id, int32_t index, char* buffer, int32_t size) override;
    CDialogWindow* CreateChildDialog(const DialogTemplate* dialog, const DialogRect* rect,
                                     CDialogHandler* handler) override;
    int32_t RunModalChild(const DialogTemplate* dialog, CDialogHandler* handler) override;
    int32_t Destroy() override;

    // --- what a user does (tests, the terminal renderer) -----------------------------------------
    // Runs OnInitDialog (with the focus rule) and, unless told not to (a renderer that draws the
    // dialog first), the clicks it posted. False: no handler.
    bool Initialize(bool runPosted = true);
    // A click on an enabled button (radio buttons become checked first). False: disabled/missing.
    bool Click(int32_t id);
    // A user's choice of a list entry: selects it and notifies a LBS_NOTIFY list.
    bool SelectListEntry(int32_t id, int32_t index);
    // Typing into an enabled, writable edit field: the whole text replaced. Characters a
    // digits-only field refuses are dropped, as the field drops them while one types.
    bool TypeText(int32_t id, const std::string& text);
    // Enter: the focused push button, else the default button; Esc: Cancel. Both as commands.
    void PressEnter();
    void PressEscape();
    // A system menu command; SC_CLOSE falls back to Cancel.
    void SysCommand(int32_t command);
    // The end of a top-level dialog: its handler's OnDestroy (once), then whatever child pages
    // are left. The renderer calls it when the modal loop is over.
    void Finish();

    // --- state -----------------------------------------------------------------------------------
    const DialogTemplate& Template() const { return m_template; }
    CDialogHandler* Handler() const { return m_handler; }
    CMemoryDialog* Parent() const { return m_parent; }
    const DialogRect& Placement() const { return m_placement; }
    const std::string& Title() const { return m_title; }
    bool HasEnded() const { return m_ended; }
    int32_t Result() const { return m_result; }
    int32_t IconResource() const { return m_icon; }
    // The system menu's appended entries: command and text.
    const std::vector<std::pair<int32_t, std::string>>& SystemMenu() const { return m_sysMenu; }
    std::vector<CMemoryControl>& Controls() { return m_controls; }
    CMemoryControl* Find(int32_t id);
    std::string Text(int32_t id);
    // The child pages, oldest first.
    const std::vector<std::unique_ptr<CMemoryDialog>>& Children() const { return m_children; }
    CMemoryDialog* Child(size_t index) const;
    CMemoryDesktop& Desktop() { return m_desktop; }
    // Sends a command to the handler, then runs the clicks it posted; the default for an
    // unhandled OK or Cancel ends the dialog with the id.
    void Dispatch(int32_t id, int32_t code);

private:
    // Removes and frees a child (after its OnDestroy).
    void DropChild(CMemoryDialog* child);
    void DestroyChildren();

    CMemoryDesktop& m_desktop;
    CMemoryDialog* m_parent;
    const DialogTemplate& m_template;
    DialogRect m_placement;
    CDialogHandler* m_handler;
    std::string m_title;
    std::vector<CMemoryControl> m_controls;
    std::vector<std::unique_ptr<CMemoryDialog>> m_children;
    std::vector<std::pair<int32_t, std::string>> m_sysMenu;
    int32_t m_icon = 0;
    bool m_ended = false;
    bool m_destroyed = false;
    int32_t m_result = 0;
};

// The screen a tree of in-memory dialogs lives on: the queue of posted clicks, the keyboard focus,
// and what the platform shows (message boxes, modal children), which a renderer overrides.
class CMemoryDesktop {
public:
    CMemoryDesktop() = default;
    virtual ~CMemoryDesktop();
    CMemoryDesktop(const CMemoryDesktop&) = delete;
    CMemoryDesktop& operator=(const CMemoryDesktop&) = delete;

    // Cells per dialog unit: one cell is 4 units across and 8 down.
    static DialogRect UnitsToCells(const DialogRect& units);

    // A modal message; the answer.
    virtual int32_t ShowMessage(CMemoryDialog& owner, const char* text, const char* caption,
                                uint32_t type) = 0;
    // A modal dialog owned by the owner; its result, or -1.
    virtual int32_t RunModal(CMemoryDialog& owner, const DialogTemplate& dialog,
                             CDialogHandler* handler) = 0;
    // The application's name, the caption of a message box that names none.
    virtual std::string ApplicationName() const { return m_applicationName; }
    void SetApplicationName(std::string name) { m_applicationName = std::move(name); }

    // Posted clicks, run in order once the current message is handled.
    void Post(CMemoryDialog* window, int32_t id);
    void RunPosted();
    bool HasPosted() const { return !m_posted.empty(); }
    // Forgets what was posted to a window that goes away.
    void Forget(CMemoryDialog* window);

    // The focus: a window and a control id (none: null).
    void SetFocus(CMemoryDialog* window, int32_t id);
    CMemoryDialog* FocusWindow() const { return m_focusWindow; }
    int32_t FocusId() const { return m_focusId; }

private:
    struct Posted {
        CMemoryDialog* window;
        int32_t id;
    };
    std::deque<Posted> m_posted;
    bool m_running = false;
    CMemoryDialog* m_focusWindow = nullptr;
    int32_t m_focusId = 0;
    std::string m_applicationName;
};

// The headless desktop of the tests: message boxes and modal children are recorded, not shown.
class CHeadlessDesktop final : public CMemoryDesktop {
public:
    struct Message {
        std::string text;
        std::string caption;
        uint32_t type;
    };
    struct ModalRun {
        int32_t templateId;
        std::string title;
        std::vector<std::string> texts; // the texts of its controls, template order
    };

    int32_t ShowMessage(CMemoryDialog& owner, const char* text, const char* caption,
                        uint32_t type) override;
    // Runs the modal dialog's initialisation, records it and ends it with OK.
    int32_t RunModal(CMemoryDialog& owner, const DialogTemplate& dialog,
                     CDialogHandler* handler) override;

    // A top-level dialog (as RunModalDialog would show it) for the test to drive.
    std::unique_ptr<CMemoryDialog> Open(const DialogTemplate& dialog, CDialogHandler* handler);

    std::vector<Message> messages;
    std::vector<ModalRun> modalRuns;
};

} // namespace dialogkit
