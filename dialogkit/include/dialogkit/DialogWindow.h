#pragma once
// The dialog kit's window interface: what the dialog logic of the system (the server dialog, the
// about box, the transport configuration pages) asks of a window, written once and implemented by
// every renderer (Win32 dialogs, the terminal, the in-memory kit of the tests).
//
// On Linux a configuration page's "parent window" is a pointer to CDialogWindow, so a plug-in that
// builds its page against this interface never links the host's renderer. Both interfaces follow
// the plug-in contract's rules: no data, no destructor, no overloads, only plain C types; the slot
// order is the declaration order and new slots are only ever appended.
//
// Threads: a window and its handler are used on the thread that runs the dialog, only.
#include <cstddef>
#include <cstdint>

#include "dialogkit/DialogTemplate.h"
#include "platform/NativeWindow.h"

class CDialogWindow;

// Notification codes of OnCommand, with the Win32 values.
enum : int32_t {
    kNotifyClicked = 0, // BN_CLICKED: a button was pressed (also the OK and Cancel commands)
    kNotifySelectionChange = 1, // LBN_SELCHANGE: the user changed a list box's selection
};

// Message box types and answers, with the Win32 values.
enum : uint32_t {
    kMessageOk = 0x00000000u,              // MB_OK
    kMessageIconError = 0x00000010u,       // MB_ICONERROR (MB_ICONHAND)
    kMessageIconInformation = 0x00000040u, // MB_ICONINFORMATION
};
enum : int32_t {
    kAnswerOk = 1,     // IDOK
    kAnswerCancel = 2, // IDCANCEL
};

// System menu commands, with the Win32 values.
enum : int32_t {
    kSysCommandClose = 0xF060, // SC_CLOSE
};

// What a dialog's logic answers to; implemented by the logic, called by the renderer. The renderer
// never frees a handler: it belongs to the logic, which must outlive its window.
class CDialogHandler {
public:
    // slot 0: the window and its controls exist; the logic fills them. Nonzero: the renderer puts
    // the focus on the first control that takes it.
    virtual int32_t OnInitDialog(CDialogWindow* window) = 0;
    // slot 1: a command from a control: id and notification code. kIdOk and kIdCancel come from the
    // OK and Cancel buttons, Enter and Esc. Zero: not handled, the renderer does its default (OK
    // and Cancel end a modal dialog with their id; everything else, nothing).
    virtual int32_t OnCommand(CDialogWindow* window, int32_t id, int32_t code) = 0;
    // slot 2: a system menu command. Zero: not handled; the renderer's default for
    // kSysCommandClose is the Cancel command.
    virtual int32_t OnSysCommand(CDialogWindow* window, int32_t command) = 0;
    // slot 3: the window is about to go away (its controls still exist).
    virtual void OnDestroy(CDialogWindow* window) = 0;
};

class CDialogWindow {
public:
    // --- controls, by id. Results follow the Win32 calls of the same purpose. --------------------
    // slot 0: nonzero on success.
    virtual int32_t SetItemText(int32_t id, const char* text) = 0;
    // slot 1: copies at most size-1 bytes and a NUL; the number of bytes copied (0: none/no item).
    virtual int32_t GetItemText(int32_t id, char* buffer, int32_t size) = 0;
    // slot 2: enables (nonzero) or disables the control; nonzero on success.
    virtual int32_t EnableItem(int32_t id, int32_t enable) = 0;
    // slot 3: 1 when the control exists and is enabled.
    virtual int32_t IsItemEnabled(int32_t id) = 0;
    // slot 4: sets a radio button's check (1) or clears it (0); nonzero on success.
    virtual int32_t CheckItem(int32_t id, int32_t check) = 0;
    // slot 5: 1 when the button is checked.
    virtual int32_t IsItemChecked(int32_t id) = 0;
    // slot 6: queues a click on the button, handled after the current message as a user's click
    // (an automatic radio button becomes the checked one of its group, then OnCommand).
    virtual int32_t PostClick(int32_t id) = 0;
    // slot 7: puts the keyboard focus on the control.
    virtual int32_t SetItemFocus(int32_t id) = 0;

    // --- the window ------------------------------------------------------------------------------
    // slot 8: a modal message with this window as owner; caption null: the application's name.
    // Returns the answer (kAnswerOk...), 0 when it could not be shown.
    virtual int32_t ShowMessage(const char* text, const char* caption, uint32_t type) = 0;
    // slot 9: the caption text.
    virtual int32_t SetTitle(const char* text) = 0;
    // slot 10: converts a rectangle in this dialog's units to the renderer's units.
    virtual int32_t MapDialogUnits(DialogRect* rect) = 0;
    // slot 11: ends a modal dialog with the result once the current message is handled.
    virtual int32_t EndModal(int32_t result) = 0;
    // slot 12: appends a separator and an entry to the system menu; 0 when there is none.
    virtual int32_t AppendSystemMenuItem(int32_t command, const char* text) = 0;
    // slot 13: the window's big and small icon, from the program's icon resource.
    virtual int32_t SetIconResource(int32_t resourceId) = 0;
    // slot 14: what a configuration page takes as its parent window (CConfigPage::CreatePage).
    virtual NativeParentWindow GetNativeParent() = 0;

    // --- list boxes ------------------------------------------------------------------------------
    // slot 15: adds an entry (sorted lists keep the order of their texts); its index, or -1.
    virtual int32_t ListAddString(int32_t id, const char* text) = 0;
    // slot 16: attaches a value to an entry; -1 on failure.
    virtual int32_t ListSetItemData(int32_t id, int32_t index, intptr_t data) = 0;
    // slot 17: the attached value, -1 for no such entry.
    virtual intptr_t ListGetItemData(int32_t id, int32_t index) = 0;
    // slot 18: the number of entries, -1 for no list box.
    virtual int32_t ListGetCount(int32_t id) = 0;
    // slot 19: selects the entry (-1: none); -1 for no such entry.
    virtual int32_t ListSetCurSel(int32_t id, int32_t index) = 0;
    // slot 20: the selected entry, -1 for none.
    virtual int32_t ListGetCurSel(int32_t id) = 0;
    // slot 21: an entry's text as GetItemText copies; -1 for no such entry.
    virtual int32_t ListGetText(int32_t id, int32_t index, char* buffer, int32_t size) = 0;

    // --- other dialogs
    // ----------------------------------------------------------------------------- slot 22: a
    // modeless child dialog without caption or border, placed at the rectangle (the renderer's
    // units, as MapDialogUnits gives them; null: at the top left with the template's size), shown,
    // its handler's OnInitDialog run. Null when it cannot be made. The child ends with its own
    // Destroy.
    virtual CDialogWindow* CreateChildDialog(const DialogTemplate* dialog, const DialogRect* rect,
                                             CDialogHandler* handler) = 0;
    // slot 23: a modal dialog owned by this window; its result (EndModal), -1 when it cannot be
    // shown.
    virtual int32_t RunModalChild(const DialogTemplate* dialog, CDialogHandler* handler) = 0;
    // slot 24: destroys a child dialog made by CreateChildDialog (its handler's OnDestroy runs) and
    // frees this object; nonzero on success. Not for a modal dialog, which EndModal ends.
    virtual int32_t Destroy() = 0;
};

static_assert(sizeof(CDialogHandler) == sizeof(void*), "interfaces carry no data");
static_assert(sizeof(CDialogWindow) == sizeof(void*), "interfaces carry no data");
